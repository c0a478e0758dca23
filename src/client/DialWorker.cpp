#include "client/DialWorker.h"

#include "client/DialDialog.h"
#include "public/ClientFolders.h"
#include "public/Elevation.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/TextFile.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

std::shared_ptr<DialWorker> DialWorker::create(DialDialog* dialog, const QString& program, const QString& parameters,
                                               const QByteArray& standardInput)
{
    return std::shared_ptr<DialWorker>(new DialWorker(dialog, program, parameters, standardInput));
}

DialWorker::DialWorker(DialDialog* dialog, const QString& program, const QString& parameters,
                       const QByteArray& standardInput)
    : DialogWorker(dialog), m_program(program), m_parameters(parameters), m_standardInput(standardInput)
{}

int DialWorker::resultCode() const
{
    const std::lock_guard lock(m_lock);
    return m_code;
}

QString DialWorker::resultText() const
{
    const std::lock_guard lock(m_lock);
    return m_text;
}

QString DialWorker::resultFilePath()
{
    return QDir(commonAppDataPath()).filePath(u"ozvpn.data"_s);
}

void DialWorker::run()
{
    int code = 0;
    QString text;
    try {
        dial(code, text);
    } catch (const std::exception&) {
        // An error ends the run early with the initial result: code 0, no message.
        code = 0;
        text.clear();
    }
    const std::lock_guard lock(m_lock);
    m_code = code;
    m_text = text;
    reportEnd();
}

void DialWorker::dial(int& code, QString& text)
{
    // A previous run's result is never read: the file is made afresh and empty before the dialler starts.
    const QString resultFile = resultFilePath();
    if (QFile::exists(resultFile) && !QFile::remove(resultFile))
        throw FileError(u"Cannot delete file \"%1\"."_s.arg(resultFile));
    textfile::saveLines(resultFile, {});

    QString error;
    runElevated(nullptr, m_program, m_parameters,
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
