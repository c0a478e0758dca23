/*
 * Small text and process helpers used around the client. They cover flag parsing, ASCII
 * lowercasing, server address and text splitting, spotting a session timeout in an error text, and
 * choosing an OS image index. The last helper ends the caller's own processes by program name and
 * logs each outcome. The helpers keep no shared state, and isFlagSet and isSessionTimeout build on
 * asciiLower.
 */
#include "public/Routines.h"

#include "public/ClientState.h"
#include "public/Log.h"

#include "platform/ErrorTexts.h"
#include "platform/Processes.h"
#include "platform/RunIdentity.h"
#include "public/Errors.h"

// Trims, then compares ASCII-lowercased, so " TRUE " counts as set and "yes" does not.
bool isFlagSet(const QString& flag)
{
    return asciiLower(trimmedText(flag)) == QLatin1String("true");
}

// Only A to Z are lowered; every other character is kept as it is.
QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

// Blank input leaves both outputs empty. Without a colon the port defaults to "80". The first
// colon splits, so "h:1:2" gives host "h" and port "1:2", neither trimmed.
void splitServerAddress(const QString& serverText, QString& host, QString& port)
{
    host.clear();
    port.clear();
    if (trimmedText(serverText).isEmpty())
        return;
    const qsizetype colon = serverText.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = serverText;
        port = QStringLiteral("80");
        return;
    }
    host = serverText.left(colon);
    port = serverText.mid(colon + 1);
}

// A blank session id never matches; otherwise "timeout", "session" and the id must all appear,
// ignoring ASCII case.
bool isSessionTimeout(const QString& sessionId, const QString& errorText)
{
    if (trimmedText(sessionId).isEmpty())
        return false;
    const QString lowered = asciiLower(errorText);
    return lowered.contains(QStringLiteral("timeout")) && lowered.contains(QStringLiteral("session")) &&
           lowered.contains(asciiLower(sessionId));
}

int osImageIndex(const QString& osText, bool poweredOff)
{
    struct Word
    {
        QString text;
        bool anywhere;
    };
    static const Word words[] = {
        {QStringLiteral("Windows"), true},  {QStringLiteral("Ubuntu"), true},  {QStringLiteral("CentOS"), false},
        {QStringLiteral("SUSE"), false},    {QStringLiteral("Debian"), false}, {QStringLiteral("Red Hat"), false},
        {QStringLiteral("FreeBSD"), false}, {QStringLiteral("CoreOS"), false}, {QStringLiteral("Gentoo"), false},
    };
    int index = 9;
    for (int i = 0; i < int(std::size(words)); ++i) {
        // Only the first occurrence counts: a word that begins the text does not match the later words.
        const qsizetype at = osText.indexOf(words[i].text, 0, Qt::CaseSensitive);
        // Words not marked anywhere match only after position 0, so "CentOS 7" falls through to 9,
        // while "Linux CentOS" gives 2.
        if (at == 0 ? words[i].anywhere : at > 0) {
            index = i;
            break;
        }
    }
    // Powered-off images sit ten places on, e.g. Ubuntu 1 becomes 11.
    return poweredOff ? index + 10 : index;
}

QString leftText(const QString& text, int count)
{
    return text.left(qMax(0, count));
}

void splitText(QString text, const QString& separator, QStringList* list, bool allowEmpty)
{
    if (!list)
        throw CorvaneError(QStringLiteral("程序内部错误：拆分文本时没有给出存放结果的列表"));
    list->clear();
    if (!separator.isEmpty()) {
        qsizetype at;
        while ((at = text.indexOf(separator, 0, Qt::CaseSensitive)) >= 0) {
            const QString item = leftText(text, int(at));
            if (allowEmpty || !item.isEmpty())
                list->append(item);
            // A remainder that is empty is never appended, so "a,,b," with "," gives "a","","b"
            // when empties are allowed, else "a","b".
            text.remove(0, at + separator.size());
        }
    }
    if (!text.isEmpty())
        list->append(text);
}

void endProcessesNamed(const QString& programName)
{
    const QString tag = QStringLiteral("-KillProcess-");
    const qint64 user = platform::realUserId();
    const QList<platform::ProcessEntry> processes = platform::processesOf(programName);
    for (const platform::ProcessEntry& process : processes) {
        // Another user's program is theirs, also when the client runs as root.
        if (process.realUid != user)
            continue;
        int errorCode = 0;
        if (platform::terminateProcess(process.pid, &errorCode)) {
            writeLog(tag, programName);
            continue;
        }
        const QString pid = QString::number(process.pid);
        const QString reason = platform::systemErrorText(errorCode);
        // Refused terminations are worded apart from other failures; both name the pid and the
        // system's reason.
        writeLog(tag, platform::isRefusedTermination(errorCode)
                          ? QStringLiteral("%1：系统拒绝结束进程 %2（%3）").arg(programName, pid, reason)
                          : QStringLiteral("%1：结束进程 %2 失败（%3）").arg(programName, pid, reason));
    }
}
