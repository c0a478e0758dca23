#pragma once

// Shared by the refresh benchmarks: the simulated service as a process of its own (so that its work and its
// memory stay out of the figures), its seed, and the real client as a process of its own.

#include "../BenchSeed.h"
#include "../BenchStats.h"

#include "service/OZDesktopService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// The real client (this build's Corvane or another program given), as a process with a home of its own, that logs
// in on its own, anonymously, to the service at 127.0.0.1:servicePort: the service names the user. It runs on the
// X display given; with none, on the display of the environment, or offscreen when there is none.
class ClientProcess
{
public:
    bool start(const QString& program, quint16 servicePort, const QString& display = QString())
    {
        if (!m_home.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = m_home.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(name), folder);
        }
        if (!display.isEmpty()) {
            env.insert(u"DISPLAY"_s, display);
            env.remove(u"WAYLAND_DISPLAY"_s);
            env.remove(u"QT_QPA_PLATFORM"_s);
        } else if (!env.contains(u"DISPLAY"_s) && !env.contains(u"WAYLAND_DISPLAY"_s)) {
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        }
        const QString data = env.value(u"XDG_DATA_HOME"_s) + u"/corvane"_s;
        const QString config = env.value(u"XDG_CONFIG_HOME"_s) + u"/corvane"_s;
        QDir().mkpath(data);
        QDir().mkpath(config);
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The service to use, and an anonymous log-in.
        QFile ini(data + u"/corvane.ini"_s);
        QFile reg(config + u"/settings.reg"_s);
        if (!ini.open(QIODevice::WriteOnly) || !reg.open(QIODevice::WriteOnly))
            return false;
        ini.write("[system]\r\nhost=127.0.0.1:" + QByteArray::number(servicePort) + "\r\n");
        reg.write("[SOFTWARE\\Velmar\\velmarDesktopClient\\]\nisAnonymousLogin=dword:1\n");
        ini.close();
        reg.close();
        QFile::setPermissions(reg.fileName(), QFile::ReadOwner | QFile::WriteOwner);
        m_log = data + u"/corvane.log"_s;
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, {});
        return m_process.waitForStarted();
    }
    // The client's log says that its first list has been shown.
    bool listShown() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("End First Refresh");
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    ~ClientProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_log;
};

// The bench user's session id on the simulated service at url; empty, with the reason printed, when the login failed.
inline QString logInAsBenchUser(const QString& url)
{
    try {
        SoapTransport http;
        return makeServiceProxy(false, url, &http)->Login(QStringLiteral("bench"), QStringLiteral("bench"), false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "login failed: %s\n", e.what());
        return {};
    }
}

} // namespace refreshbench
