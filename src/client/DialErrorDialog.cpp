/*
 * Shows a dial error message with one button that closes the dialog and one that exports the
 * client log to a text file the user picks. The export reads the whole log, detects a byte-order
 * mark, rewrites every line with CRLF endings and encodes the text back in the same encoding with
 * the same mark. The result is written through QSaveFile. An open or write failure throws, and the
 * guarded connection sends the error to the uncaught-error report.
 */
#include "client/DialErrorDialog.h"

#include "ui_DialErrorDialog.h"

#include "client/UncaughtErrorReport.h"
#include "public/ClientFolders.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// The encoding a byte-order mark names, and the mark's bytes; UTF-8 without a mark otherwise.
struct Encoding
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArray mark;
};

Encoding encodingOf(const QByteArray& bytes)
{
    // Only these three marks are recognised; a log without any of them is treated as UTF-8, and
    // its mark stays empty.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringConverter::Utf8, QByteArray("\xEF\xBB\xBF")};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringConverter::Utf16LE, QByteArray("\xFF\xFE")};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringConverter::Utf16BE, QByteArray("\xFE\xFF")};
    return {};
}

} // namespace

DialErrorDialog::DialErrorDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::DialErrorDialog)
{
    m_ui->setupUi(this);
    setFixedSize(505, 126);
    QFont face(u"Tahoma"_s);
    setFont(face);
    m_ui->MlSkinImageButton1->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    m_ui->MlSkinImageButton1->setIconSize(QSize(64, 64));
    // The export slot is wrapped in guarded, so the file errors thrown by exportLog are reported
    // instead of leaving the slot.
    connect(m_ui->MlSkinButton1, &QPushButton::clicked, this, guarded([this] { onExportClicked(); }));
    connect(m_ui->MlSkinButton2, &QPushButton::clicked, this, &QDialog::accept);
}

DialErrorDialog::~DialErrorDialog() = default;

void DialErrorDialog::setMessage(const QString& text)
{
    m_ui->lblmsg->setText(text);
}

QString DialErrorDialog::suggestedExportName(const QDateTime& now)
{
    // The timestamp uses 24-hour digits down to the second, so exports made in different seconds
    // get different names.
    return u"外网连接日志_"_s + now.toString(u"yyyyMMdd HHmmss"_s) + u".txt"_s;
}

QString DialErrorDialog::exportFolder()
{
    // A folder that does not exist would leave the save dialog in the working folder.
    const QString desktop = desktopPath();
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

void DialErrorDialog::onExportClicked()
{
    QFileDialog chooser(this);
    chooser.setObjectName(u"SaveDialog1"_s);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDefaultSuffix(u"txt"_s);
    chooser.setNameFilter(u"*.txt"_s);
    chooser.setDirectory(exportFolder());
    chooser.selectFile(suggestedExportName(QDateTime::currentDateTime()));
    // A cancelled chooser, or one that returns no file, exports nothing.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    exportLog(clientFiles().logFile, chooser.selectedFiles().constFirst());
}

void DialErrorDialog::exportLog(const QString& logFile, const QString& target)
{
    QFile source(logFile);
    if (!source.open(QIODevice::ReadOnly))
        throw fileOpenError(logFile, source.errorString());
    const QByteArray bytes = source.readAll();
    const Encoding found = encodingOf(bytes);
    QString text;
    // Each decoded line gets CRLF appended, so the export has CRLF endings whatever the log used,
    // including one after the last line.
    for (const QString& line : textfile::decodeLines(bytes))
        text += line + u"\r\n"_s;
    QStringEncoder encoder(found.encoding);
    // The encoder is built without the WriteBom flag, so the mark found in the source is prepended
    // by hand, and a log without a mark gets none.
    const QByteArray encoded = found.mark + QByteArray(encoder(text));

    QSaveFile out(target);
    // QSaveFile replaces the target only on commit. A short write or a failed commit throws with
    // the file's error string, and the target file is left unchanged.
    if (!out.open(QIODevice::WriteOnly) || out.write(encoded) != encoded.size() || !out.commit())
        throw fileCreateError(target, out.errorString());
}
