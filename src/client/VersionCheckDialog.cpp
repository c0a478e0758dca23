#include "client/VersionCheckDialog.h"

#include "ui_VersionCheckDialog.h"

#include "client/BusyPicture.h"
#include "client/UncaughtErrorReport.h"
#include "client/VersionComparison.h"
#include "platform/BackgroundWork.h"
#include "platform/HttpClient.h"
#include "public/Errors.h"
#include "public/Routines.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A server that sends nothing for this long has nothing newer to offer.
constexpr int kInactivityLimitMs = 3000;

char32_t codePointAt(const QString& text, qsizetype position)
{
    const QChar c = text.at(position);
    if (c.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(position + 1));
    return c.unicode();
}

char32_t codePointBefore(const QString& text, qsizetype position)
{
    const QChar c = text.at(position - 1);
    if (c.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(position - 2), c);
    return c.unicode();
}

// Chinese, Japanese and Korean text, whose lines may break between any two characters.
bool isCjk(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return true;
    default:
        // CJK symbols and punctuation, full-width forms.
        return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
    }
}

QString tooLargeText()
{
    return u"版本文件大于 %1 KB。"_s.arg(VersionCheckDialog::VersionFileLimit / 1024);
}

QString withoutTrailingBlanks(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Where one line of text may break: after blanks and beside CJK characters, never inside a word of
// letters and digits such as a host name or a web address (Unicode would break after its "-" and "/").
// A word may also start a line right after CJK text that it follows without a blank.
QList<qsizetype> wordBoundaries(const QString& line)
{
    static const QString closingMarks = u",.;:!?)]}>%"_s;
    QList<bool> unicodeBreaks(line.size() + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        unicodeBreaks[at] = true;
    QList<qsizetype> boundaries;
    for (qsizetype at = 1; at < line.size(); ++at) {
        if (line.at(at).isLowSurrogate())
            continue;
        const bool cjkBefore = isCjk(codePointBefore(line, at));
        const bool cjkAt = isCjk(codePointAt(line, at));
        const bool wordStart = cjkBefore && !cjkAt && !line.at(at).isSpace() && !closingMarks.contains(line.at(at));
        if (wordStart || (unicodeBreaks.at(at) && (line.at(at - 1).isSpace() || cjkBefore || cjkAt)))
            boundaries.append(at);
    }
    return boundaries;
}

// The longest start of the text, in whole characters, that fits; at least one character. Only as much of
// the text is looked at as a line could hold, so that cutting a long word into lines stays linear.
qsizetype fittingLength(const QString& text, const QFontMetrics& metrics, int width)
{
    const QString head = text.left(qMax(4 * width, 64));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype fitting = finder.toNextBoundary();
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (metrics.horizontalAdvance(withoutTrailingBlanks(head.left(at))) > width)
            break;
        fitting = at;
    }
    return fitting;
}

// One line of text in lines no wider than width, broken at word boundaries; a word wider than a whole line
// is cut where the line ends.
QStringList wrappedLine(const QString& line, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString current;
    const auto fits = [&](const QString& text) {
        return metrics.horizontalAdvance(withoutTrailingBlanks(text)) <= width;
    };
    const auto add = [&](const QString& piece) {
        if (current.isEmpty() || fits(current + piece)) {
            current += piece;
        } else {
            lines.append(withoutTrailingBlanks(current));
            current = piece;
        }
        if (fits(current))
            return;
        for (qsizetype length = fittingLength(current, metrics, width); length < current.size();
             length = fittingLength(current, metrics, width)) {
            lines.append(withoutTrailingBlanks(current.left(length)));
            current = current.mid(length);
        }
    };
    qsizetype start = 0;
    for (qsizetype boundary : wordBoundaries(line)) {
        add(line.mid(start, boundary - start));
        start = boundary;
    }
    add(line.mid(start));
    if (!current.isEmpty() || lines.isEmpty())
        lines.append(withoutTrailingBlanks(current));
    return lines;
}

// The text with a line break wherever a line must wrap to fit the width; its own line breaks stay.
QString wrappedAtWordBoundaries(const QString& text, const QFontMetrics& metrics, int width)
{
    QString wrapped;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        wrapped += wrappedLine(text.mid(start, end - start), metrics, width).join(u'\n');
        if (end == text.size())
            break;
        const qsizetype breakLength = text.mid(end, 2) == u"\r\n"_s ? 2 : 1;
        wrapped += text.mid(end, breakLength);
        start = end + breakLength;
    }
    return wrapped;
}

} // namespace

VersionCheckDialog::VersionCheckDialog(QWidget* parent, const QString& serverText, const QString& currentVersion,
                                       const QString& serviceUrl, const QString& trustedCertificateFile)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_ui(new Ui::VersionCheckDialog),
      m_serverText(serverText), m_serviceUrl(serviceUrl), m_trustedCertificateFile(trustedCertificateFile),
      m_currentVersion(currentVersion)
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
    showMessage(u"正在检查版本..."_s);
    platform::HttpRequest request;
    request.url = QUrl(versionFileUrl(m_serverText, m_serviceUrl), QUrl::StrictMode);
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        finishCheck(QString(), u"版本文件的地址“%1”无效"_s.arg(versionFileUrl(m_serverText, m_serviceUrl)));
        return;
    }
    request.timeouts.idleMs = kInactivityLimitMs;
    request.timeouts.overallMs = int(m_deadline.count());
    request.bodyLimit = VersionFileLimit;
    request.trustedCertificateFile = m_trustedCertificateFile;
    struct Fetched
    {
        platform::HttpOutcome outcome;
        QByteArray body;
    };
    // The dialog stays answerable (its "取消") while the request runs on a thread of its own.
    m_fetch = platform::BackgroundWork::start(
        this,
        [request] {
            platform::HttpBodyBuffer answer;
            Fetched fetched;
            fetched.outcome = platform::HttpConnection().exchange(request, answer);
            fetched.body = std::move(answer.body);
            return fetched;
        },
        guarded([this](const Fetched& fetched) {
            m_fetch.reset();
            onFetched(fetched.outcome, fetched.body);
        }));
}

void VersionCheckDialog::onFetched(const platform::HttpOutcome& outcome, const QByteArray& body)
{
    using platform::HttpFailure;
    switch (outcome.failure) {
    case HttpFailure::None:
        finishCheck(QString::fromUtf8(body), QString());
        return;
    case HttpFailure::Idle:
        // A missing file and a wait without activity both mean: nothing newer to offer.
        finishCheck(QString(), QString());
        return;
    case HttpFailure::Status:
        finishCheck(QString(), outcome.status == 404 ? QString() : outcome.message());
        return;
    case HttpFailure::TooLarge:
        finishCheck(QString(), tooLargeText());
        return;
    case HttpFailure::DeadlinePassed:
        finishCheck(QString(), u"%1 秒内没有收到完整的版本文件。"_s.arg(double(m_deadline.count()) / 1000));
        return;
    default:
        finishCheck(QString(), outcome.message());
        return;
    }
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
        showMessage(u"检查版本出错，错误消息："_s + failure);
        m_ui->btnClose->setText(u"确定"_s);
    }
}

void VersionCheckDialog::showMessage(const QString& text)
{
    QLabel* label = m_ui->lblMsg;
    label->setText(wrappedAtWordBoundaries(text, label->fontMetrics(), label->contentsRect().width()));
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
    if (m_fetch) {
        m_fetch->abandon();
        m_fetch.reset();
    }
}
