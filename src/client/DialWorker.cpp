#include "client/DialWorker.h"

#include "public/ClientFolders.h"
#include "public/Elevation.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/TextFile.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

DialWorker::DialWorker(const QString& program, const QString& parameters, const QByteArray& standardInput)
    : m_program(program), m_parameters(parameters), m_standardInput(standardInput)
{}

QString DialWorker::resultFilePath()
{
    return QDir(commonAppDataPath()).filePath(u"ozvpn.data"_s);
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
    // A previous run's result is never read: the file is made afresh and empty before the dialler starts.
    const QString resultFile = resultFilePath();
    if (QFile::exists(resultFile) && !QFile::remove(resultFile))
        throw FileError(u"Cannot delete file \"%1\"."_s.arg(resultFile));
    textfile::saveLines(resultFile, {});

    QString error;
    runElevated(m_program, m_parameters,
                ExecuteOptions{ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error,
                m_standardInput);
    QString result;
    if (error.trimmed().isEmpty()) {
        if (QFile::exists(resultFile)) {
            for (const QString& line : textfile::loadLines(resultFile))
                result += line + u'\n';
        }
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
