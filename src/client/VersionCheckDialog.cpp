#include "client/VersionCheckDialog.h"

#include "ui_VersionCheckDialog.h"

#include "client/BusyPicture.h"
#include "client/UncaughtErrorReport.h"
#include "client/VersionComparison.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "service/OZDesktopService.h"
#include "service/SoapTransport.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInactivityLimitMs = 3000;

// Certificates trusted besides the system's store, as the service transport trusts them.
QList<QSslCertificate> extraTrustedCertificates()
{
    const SoapTransport* transport = sharedTransport();
    const QString path = transport ? transport->trustedCertificateFile() : QString();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"The trusted certificate file %1 cannot be read: %2"_s.arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    return certificates;
}

// Blank: empty or white space only.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

VersionCheckDialog::VersionCheckDialog(QWidget* parent, const QString& serverText, const QString& currentVersion,
                                       const QString& serviceUrl)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_ui(new Ui::VersionCheckDialog),
      m_serverText(serverText), m_serviceUrl(serviceUrl), m_currentVersion(currentVersion)
{
    m_ui->setupUi(this);
    setFixedSize(384, 112);
    QFont face(u"Tahoma"_s);
    face.setPixelSize(16);
    setFont(face);
    showBusyPicture(m_ui->imgLoading);
    connect(m_ui->btnClose, &QPushButton::clicked, this, guarded([this] { onCloseClicked(); }));
}

VersionCheckDialog::~VersionCheckDialog()
{
    abortRequest();
}

QString VersionCheckDialog::versionFileUrl(const QString& serverText, const QString& serviceUrl)
{
    const bool secure = serviceUrl.startsWith(u"https:"_s);
    return (secure ? u"https://%1/download/ver.txt"_s : u"http://%1/download/ver.txt"_s).arg(serverText);
}

void VersionCheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_resultCode = NothingNewer;
    m_ui->btnClose->setText(u"取消"_s);
    // The check starts once the modal loop runs.
    QMetaObject::invokeMethod(
        this, [this] { runGuarded([this] { startCheck(); }); }, Qt::QueuedConnection);
}

void VersionCheckDialog::startCheck()
{
    if (m_checked)
        return;
    m_checked = true;
    m_ui->lblMsg->setText(u"正在检查版本..."_s);
    try {
        const QUrl url(versionFileUrl(m_serverText, m_serviceUrl), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            throw CorvaneError(u"Invalid URL: %1"_s.arg(versionFileUrl(m_serverText, m_serviceUrl)));
        QNetworkRequest request(url);
        request.setTransferTimeout(kInactivityLimitMs);
        if (url.scheme() == u"https"_s) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            tls.addCaCertificates(extraTrustedCertificates());
            request.setSslConfiguration(tls);
        }
        m_network = new QNetworkAccessManager(this);
        m_reply = m_network->get(request);
        connect(m_reply, &QNetworkReply::finished, this, guarded([this] { onReplyFinished(); }));
    } catch (const std::exception& e) {
        const auto* ours = dynamic_cast<const CorvaneError*>(&e);
        finishCheck(QString(), ours ? ours->message() : QString::fromUtf8(e.what()));
    }
}

void VersionCheckDialog::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // A missing file and a wait without activity both mean: nothing newer to offer.
    if (status == 404 || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        finishCheck(QString(), QString());
        return;
    }
    if (error != QNetworkReply::NoError) {
        finishCheck(QString(), reply->errorString());
        return;
    }
    finishCheck(QString::fromUtf8(reply->readAll()), QString());
}

void VersionCheckDialog::finishCheck(const QString& version, const QString& error)
{
    QString failure = error;
    bool newer = false;
    m_newestVersion = version;
    if (failure.isEmpty() && !isBlank(m_newestVersion) && !isBlank(m_currentVersion)) {
        try {
            newer = compareVersions(m_currentVersion, m_newestVersion) < 0;
        } catch (const CorvaneError& e) {
            failure = e.message();
        }
    }
    if (newer) {
        m_resultCode = NewerVersion;
        accept();
    } else if (failure.isEmpty()) {
        accept();
    } else {
        m_resultCode = CheckFailed;
        m_ui->lblMsg->setText(u"检查版本出错，错误消息："_s + failure);
        m_ui->btnClose->setText(u"确定"_s);
    }
}

void VersionCheckDialog::onCloseClicked()
{
    if (m_ui->btnClose->text() == u"取消"_s) {
        m_cancelledByUser = true;
        abortRequest();
        QDialog::reject();
    } else if (m_ui->btnClose->text() == u"确定"_s) {
        QDialog::reject();
    }
}

void VersionCheckDialog::reject()
{
    if (m_ui->btnClose->text() == u"取消"_s)
        onCloseClicked();
    else
        QDialog::reject();
}

void VersionCheckDialog::abortRequest()
{
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
