#include "client/DialWorker.h"

#include "platform/Files.h"
#include "public/ClientFolders.h"
#include "public/Elevation.h"
#include "public/Log.h"
#include "public/TextFile.h"

using namespace Qt::StringLiterals;

DialWorker::DialWorker(const QString& program, const QString& parameters, const QByteArray& standardInput)
    : m_program(program), m_parameters(parameters), m_standardInput(standardInput)
{}

QString DialWorker::resultFilePath()
{
    return dialResultFolder() + u'/' + QLatin1StringView(dialResultFileName);
}

DialResult DialWorker::run() const
{
    DialResult result;
    try {
        dial(result.code, result.text);
    } catch (const std::exception&) {
        // An error ends the run early with the initial result: code 0, no message.
        result = {};
    }
    return result;
}

void DialWorker::dial(int& code, QString& text) const
{
    // A previous run's result is never read: it goes before the dialler starts. Only this user and root can
    // reach the folder; what is found there otherwise is an error, never followed or trusted.
    const QString folder = dialResultFolder();
    const QString fileName = QLatin1StringView(dialResultFileName);
    QString error;
    if (!platform::removeFromOwnFolder(folder, fileName, &error)) {
        code = -1244;
        text = u"cannot clear the old result: "_s + error;
        return;
    }

    runElevated(m_program, m_parameters,
                ExecuteOptions{ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error,
                m_standardInput);
    QString result;
    if (error.trimmed().isEmpty()) {
        const platform::GuardedRead read = platform::readFileOfOursOrRoot(folder, fileName, dialResultMaxBytes);
        if (read.status == platform::GuardedRead::Status::Refused) {
            code = -1244;
            text = u"untrusted result: "_s + read.error;
            return;
        }
        for (const QString& line : textfile::decodeLines(read.data))
            result += line + u'\n';
    } else {
        writeLog(u"exec wendrel.exe error"_s, error);
    }
    if (result.trimmed().isEmpty()) {
        code = -1244;
        text = u"get result failed"_s;
        return;
    }
    code = decodeDialResult(result, text);
}
