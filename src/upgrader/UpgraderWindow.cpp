#include "upgrader/UpgraderWindow.h"
#include "ui_UpgraderWindow.h"

#include "platform/Folders.h"
#include "platform/Text.h"
#include "upgrader/Branding.h"
#include "upgrader/InstallerDownload.h"

#include "platform/BackgroundWork.h"
#include "upgrader/SizeLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

Q_LOGGING_CATEGORY(lcUpgrader, "corvane.upgrader")

using platform::isBlank;

namespace {

constexpr int kExitSeconds = 5;
// The status line's one row, and the room it keeps to the window's right and bottom edges.
constexpr int kStatusRowHeight = 17;
constexpr int kRightMargin = 6;
constexpr int kBottomMargin = 8;

// Starts the installer silently without a shell and without waiting; on failure returns false with the
// reason.
bool startInstaller(const QString& path, QString* reason)
{
    QProcess installer;
    installer.setProgram(path);
    installer.setArguments({QStringLiteral("/sp-"), QStringLiteral("/silent"), QStringLiteral("/norestart")});
    installer.setStandardInputFile(QProcess::nullDevice());
    if (installer.startDetached())
        return true;
    *reason = QStringLiteral("无法启动安装程序 %1：%2").arg(path, installer.errorString());
    return false;
}

} // namespace

UpgraderWindow::UpgraderWindow(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), m_ui(new Ui::UpgraderWindow), m_inactivityLimit(InstallerDownload::DefaultInactivityLimit)
{
    m_ui->setupUi(this);
    // A fourth argument (the old client's file name) is read by the client's convention but not used.
    m_host = arguments.value(0);
    m_currentVersion = arguments.value(1);
    m_newestVersion = arguments.value(2);

    m_exitTimer = new QTimer(this);
    m_exitTimer->setObjectName(QStringLiteral("tmExit"));
    m_exitTimer->setInterval(std::chrono::seconds(1));
    connect(m_exitTimer, &QTimer::timeout, this, &UpgraderWindow::onCountdownTick);
    connect(m_ui->pbDownload, &QProgressBar::valueChanged, this, &UpgraderWindow::updateSizeLine);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

UpgraderWindow::~UpgraderWindow()
{
    // Closing abandons a running download: it ends its request and reports to nobody.
    if (m_download) {
        m_download->abandon();
    }
    // An unfinished or unused download is not left behind; a file still open goes once it is closed.
    if (!m_installerStarted && !m_installerFolder.isEmpty())
        QDir(m_installerFolder).removeRecursively();
}

void UpgraderWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The work starts from the event loop once the window is on the screen.
    if (!m_workPosted) {
        m_workPosted = true;
        QMetaObject::invokeMethod(this, &UpgraderWindow::startWork, Qt::QueuedConnection);
    }
}

void UpgraderWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The two lines along the top span the window.
    m_ui->bevelTop1->resize(width(), m_ui->bevelTop1->height());
    m_ui->bevelTop2->resize(width(), m_ui->bevelTop2->height());
    fitStatusLine();
}

void UpgraderWindow::showStatus(const QString& text)
{
    m_ui->lblMsg->setText(text);
    // The whole text on hover as well, for a reason longer than the window holds.
    m_ui->lblMsg->setToolTip(text);
    fitStatusLine();
}

void UpgraderWindow::fitStatusLine()
{
    QLabel* line = m_ui->lblMsg;
    const int width = qMax(1, this->width() - line->x() - kRightMargin);
    // While the bar shows, the line keeps to its row; without it, a long reason wraps into the room below.
    int height = kStatusRowHeight;
    if (m_ui->pbDownload->isHidden()) {
        const int room = qMax(kStatusRowHeight, this->height() - line->y() - kBottomMargin);
        height = qBound(kStatusRowHeight, line->heightForWidth(width), room);
    }
    line->setGeometry(line->x(), line->y(), width, height);
}

void UpgraderWindow::startWork()
{
    if (isBlank(m_host) || isBlank(m_currentVersion) || isBlank(m_newestVersion)) {
        close();
        return;
    }
    showDownloadStarted();

    // A fresh folder of our own: nobody else can put or change a file under the installer's name.
    QTemporaryDir folder(platform::tempDirWithSeparator() + QStringLiteral("Quillet-XXXXXX"));
    if (!folder.isValid() || !QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner)) {
        onDownloadFailed(
            QStringLiteral("无法在 %1 中创建文件夹：%2").arg(platform::tempDirWithSeparator(), folder.errorString()));
        onDownloadFinished();
        return;
    }
    folder.setAutoRemove(false);
    m_installerFolder = folder.path();
    m_installerPath = m_installerFolder + QStringLiteral("/corvanesetup.exe");

    m_download = platform::BackgroundWork::start(
        this,
        [this, host = m_host, path = m_installerPath,
         limit = m_inactivityLimit](platform::BackgroundWork::Context& context) {
            // The reports run on the UI thread, and only while this window is there.
            return InstallerDownload::run(host, path, limit, [this, &context](qint64 received, qint64 total) {
                context.report([this, received, total] { onDownloadProgress(received, total); });
            });
        },
        [this](const QString& error) {
            m_download.reset();
            if (!error.isEmpty())
                onDownloadFailed(error);
            onDownloadFinished();
        });
}

void UpgraderWindow::showDownloadStarted()
{
    m_error.clear();
    m_ui->pbDownload->show();
    m_ui->lblSize->show();
    showStatus(QStringLiteral("正在下载 ") + m_newestVersion + QStringLiteral(" 版本..."));
}

void UpgraderWindow::onDownloadProgress(qint64 received, qint64 total)
{
    // The figures travel as 32-bit numbers, the total read as a signed one.
    const auto value = static_cast<qint32>(received);
    const auto maximum = static_cast<qint32>(total);
    QProgressBar* bar = m_ui->pbDownload;
    // The total is taken from the first report that names one, before the value, so that the first block
    // already shows as received of the whole.
    if (maximum > 1 && bar->maximum() == 100) {
        bar->setMaximum(maximum);
        updateSizeLine();
    }
    bar->setValue(qBound(bar->minimum(), value, bar->maximum()));
}

void UpgraderWindow::onDownloadFailed(const QString& message)
{
    m_error = isBlank(message) ? QStringLiteral("下载失败。") : message;
}

void UpgraderWindow::onDownloadFinished()
{
    m_ui->pbDownload->hide();
    m_ui->lblSize->hide();
    fitStatusLine();
    if (isBlank(m_error)) {
        QMetaObject::invokeMethod(this, &UpgraderWindow::install, Qt::QueuedConnection);
        return;
    }
    showFailure();
}

void UpgraderWindow::showFailure()
{
    m_failed = true;
    qCWarning(lcUpgrader).noquote() << m_error;
    // Nothing will be started from this folder any more.
    if (!m_installerFolder.isEmpty())
        QDir(m_installerFolder).removeRecursively();
    m_exitSeconds = kExitSeconds;
    // The error text is put after the number, so a '%' in it stays as it is.
    showStatus(QStringLiteral("下载出错，%1 秒后退出更新。错误消息：").arg(m_exitSeconds) + m_error);
    m_exitTimer->start();
}

void UpgraderWindow::onCountdownTick()
{
    if (m_exitSeconds < 1) {
        m_exitTimer->stop();
        close();
        return;
    }
    --m_exitSeconds;
    showStatus(QStringLiteral("下载失败，%1 秒后退出更新。错误消息：").arg(m_exitSeconds) + m_error);
}

void UpgraderWindow::install()
{
    if (m_installerPath.isEmpty() || !QFileInfo(m_installerPath).isFile())
        return;
    copyBranding(m_installerFolder);
    showStatus(QStringLiteral("正在安装 ") + m_newestVersion + QStringLiteral(" 版本..."));
    QFile::setPermissions(m_installerPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An installer that cannot start (a temporary folder mounted noexec, say) is a failed upgrade, not a
    // finished one: the user sees why, and the program ends with a failure status.
    if (QString reason; !startInstaller(m_installerPath, &reason)) {
        m_error = reason;
        showFailure();
        return;
    }
    m_installerStarted = true;
    close();
}

void UpgraderWindow::updateSizeLine()
{
    m_ui->lblSize->setText(sizeLineText(m_ui->pbDownload->value(), m_ui->pbDownload->maximum()));
}
