#pragma once

// Shared by the refresh benchmarks: the simulated service as a process of its own (so that its work and its
// memory stay out of the figures) and its seed.

#include "../BenchSeed.h"
#include "../BenchStats.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace refreshbench {

class Simulator
{
public:
    bool start(const QString& seed)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CORVANE_SIMULATOR_PROGRAM), QStringList{u"--seed"_s, seed});
        if (!m_process.waitForReadyRead(120000))
            return false;
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The benchmarks' seed (one user "bench" with vmCount VMs) for a client that logs in on its own: the service
// logs its anonymous users in as "bench", powers VMs on and off at once, and names the client's own version.
inline bool writeRefreshSeed(const QString& fileName, int vmCount)
{
    if (!writeSeed(fileName, vmCount))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    seed.insert(u"anonymousLogin"_s, true);
    seed.insert(u"anonymousUser"_s, u"bench"_s);
    seed.insert(u"powerDelayMs"_s, 0);
    seed.insert(u"clientVersion"_s, u"%1.%2.%3.%4"_s.arg(CORVANE_VERSION_MAJOR)
                                        .arg(CORVANE_VERSION_MINOR)
                                        .arg(CORVANE_VERSION_PATCH)
                                        .arg(CORVANE_VERSION_BUILD));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(seed).toJson()) > 0;
}

} // namespace refreshbench
