#pragma once

// A private X display for a benchmark: an Xvfb server of its own, which no other program uses and no window
// manager runs on, so that the programs measured draw on a real display (xcb) and the server's own CPU time can
// be told apart from theirs.

#include <QProcess>
#include <QString>
#include <QStringList>

class XvfbDisplay
{
public:
    // Starts the server and waits until it takes connections; false when Xvfb cannot be started.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // -displayfd: the server picks a free display and writes its number once it is ready.
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.contains('\n')) {
            if (!m_process.waitForReadyRead(30000))
                return false;
            number += m_process.readAllStandardOutput();
        }
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_name = QStringLiteral(":%1").arg(display);
        return true;
    }
    ~XvfbDisplay()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // ":N", for DISPLAY.
    QString name() const { return m_name; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_name;
};
