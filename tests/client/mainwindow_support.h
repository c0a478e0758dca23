#pragma once

// Shared by the main window's tests: the simulated service, a login prompt that logs in against it, the
// stand-ins for the RDP client and the console viewer, and a process table limited to the programs this
// test started, so that ending programs by name never reaches another test's processes.

#include "SimulatedService.h"

#include "service/OZDesktopService.h"
#include "service/SoapTransport.h"
#include "service/VmListRefresher.h"

#include "platform/BackgroundWork.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/ProgramLaunch.h"
#include "public/Session.h"

#include "support/OwnProcesses.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// Qt itself is not built with ThreadSanitizer: only races in our own code's accesses count.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace mainwindowtest {

inline QString seedFile()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo-seed.json");
}

inline QString endpoint(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/OZDesktop/Service.asmx").arg(port);
}

inline const QString demoUser = QStringLiteral("demo");
inline const QString demoPassword = QStringLiteral("demo123");
inline const QString officeVm = QStringLiteral("6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a01"); // 办公桌面, running
inline const QString xpVm = QStringLiteral("6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a02");     // 测试机 XP, off
inline const QString devVm = QStringLiteral("6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03");    // 开发机, off

// Logs in as the login window would and yields the session.
inline std::optional<Session> logInTo(quint16 port, const QString& user, const QString& password,
                                      bool anonymous = false)
{
    Session session;
    try {
        SoapTransport transport;
        session.id = makeServiceProxy(false, endpoint(port), &transport)->Login(user, password, false);
    } catch (const std::exception& e) {
        qWarning("login failed: %s", e.what());
        return std::nullopt;
    }
    session.serviceUrl = endpoint(port);
    session.server = QStringLiteral("127.0.0.1:%1").arg(port);
    session.user = user;
    session.password = password;
    session.anonymous = anonymous;
    session.serverVersion = QStringLiteral("v1.0.170315");
    session.clientVersion = QStringLiteral("6.0.16.915");
    return session;
}

inline std::unique_ptr<SimulatedService> startService()
{
    auto sim = std::make_unique<SimulatedService>();
    QString error;
    if (!sim->loadSeed(seedFile(), &error) || sim->listen() == 0) {
        qWarning("the simulated service did not start: %s", qPrintable(error));
        return nullptr;
    }
    return sim;
}

// The operations of the SOAP requests the service received, oldest first.
// How the windows' calls reach the service, as the program reads it at start-up.
inline SoapTransport::Options& clientTransport()
{
    static SoapTransport::Options options;
    return options;
}

// The client's start-up with this test's stand-in programs, its own process table and a running service.
inline std::unique_ptr<SimulatedService> startMainWindowFixture(const QString& rdpClient, const QString& viewer)
{
    markOwnProcesses();
    platform::setProcessTableForTesting(&ownProcesses);
    startUpService();
    clientTransport() = serviceTransportOptions(startUpClient(), clientIni());
    setLaunchedProgramPathForTesting(LaunchedProgram::RdpClient, rdpClient);
    setLaunchedProgramPathForTesting(LaunchedProgram::Viewer, viewer);
    return startService();
}

// Ends the programs the test started; the caller then waits for the refresh workers.
inline void endOwnPrograms()
{
    for (const platform::ProcessEntry& child : ownProcesses())
        testsupport::endProcess(child.pid);
}

// The service and the shut-downs, after the refresh workers have ended.
inline void finishMainWindowFixture(std::unique_ptr<SimulatedService>& sim)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.reset();
    shutDownClient();
}

inline QStringList operations(const SimulatedService& sim)
{
    QStringList names;
    for (const QByteArray& body : sim.requestBodies()) {
        QXmlStreamReader r(body);
        int depth = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && ++depth == 3) {
                names.append(r.name().toString());
                break;
            }
            if (r.isEndElement())
                --depth;
        }
    }
    return names;
}

// The text of a request's element, from the last request of the operation.
inline QString lastRequestValue(const SimulatedService& sim, const QString& operation, const QString& element)
{
    const QList<QByteArray> bodies = sim.requestBodies();
    for (auto body = bodies.crbegin(); body != bodies.crend(); ++body) {
        if (!body->contains(operation.toUtf8()))
            continue;
        QXmlStreamReader r(*body);
        QStringList values;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == element)
                return r.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    return QStringLiteral("<none>");
}

inline bool isRunning(qint64 pid)
{
    const QList<platform::ProcessEntry> own = ownProcesses();
    return std::any_of(own.begin(), own.end(), [pid](const auto& p) { return p.pid == pid; });
}

// Runs the action on the first modal widget of the type that comes up while it lives.
template <typename Widget> class ModalHandler
{
public:
    explicit ModalHandler(std::function<void(Widget*)> action) : m_action(std::move(action))
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
            if (widget && widget->isVisible() && widget != m_last) {
                m_last = widget;
                ++handled;
                m_action(widget);
            }
        });
        m_poll.start(10);
    }
    int handled = 0;

private:
    QTimer m_poll;
    std::function<void(Widget*)> m_action;
    QPointer<Widget> m_last;
};

} // namespace mainwindowtest
