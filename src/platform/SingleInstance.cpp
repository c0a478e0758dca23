#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "corvane.instance")

namespace platform {
namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaiseAnswer = QByteArrayLiteral("ok\n");
constexpr int kAskTimeoutMs = 5000;
constexpr qsizetype kMaxSocketPath = 100; // a socket's path must fit sockaddr_un (108 bytes with its end)

// The user's own runtime folder, when the session has one; otherwise names go to the shared temporary
// folder and must carry the user id.
bool hasUserRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir();
}

// A short socket name derived from the guard's name: the runtime folder's path plus the full name can be
// longer than a socket path may be.
QString socketPathFor(const QString& name)
{
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString path =
        SingleInstanceGuard::runtimeDir() + QStringLiteral("/corvane-") + hash + QStringLiteral(".sock");
    if (path.toLocal8Bit().size() <= kMaxSocketPath && hasUserRuntimeDir())
        return path;
    return QDir::tempPath() + QStringLiteral("/corvane-") + QString::number(::getuid()) + QLatin1Char('-') + hash +
           QStringLiteral(".sock");
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstanceGuard::runtimeDir()
{
    if (hasUserRuntimeDir())
        return QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // Without a runtime folder the names carry the user id, so users never share them.
    return QDir::cleanPath(QDir::tempPath());
}

SingleInstanceGuard::State SingleInstanceGuard::claim()
{
    if (m_lock)
        return m_state;
    m_base = runtimeDir() + QLatin1Char('/') + m_name;
    if (!hasUserRuntimeDir())
        m_base += QLatin1Char('-') + QString::number(::getuid());
    m_lock = std::make_unique<QLockFile>(m_base + QStringLiteral(".lock"));
    m_socketPath = socketPathFor(m_name);
    // Only a dead holder makes the lock stale, never its age: a client runs for days.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_state = State::First;
        listen();
        return m_state;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qCWarning(lcInstance) << "no single-instance lock:" << m_lock->error();
        m_state = State::Unavailable;
        return m_state;
    }
    m_state = State::Second;
    if (!askRunningInstance())
        qCWarning(lcInstance) << "the running instance did not answer";
    return m_state;
}

void SingleInstanceGuard::listen()
{
    const QString socketName = m_socketPath;
    // We hold the lock, so a socket file left by a crashed holder is stale.
    QLocalServer::removeServer(socketName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName)) {
        qCWarning(lcInstance) << "cannot listen on" << socketName << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto answer = [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->disconnectFromServer();
                    return;
                }
                const QByteArray request = socket->readLine(64);
                if (request == kRaiseRequest) {
                    qCInfo(lcInstance) << "another start asked this instance to come forward";
                    socket->write(kRaiseAnswer);
                    socket->flush();
                    emit activationRequested();
                }
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, answer);
            answer();
        }
    });
    qCInfo(lcInstance) << "first instance, listening";
}

bool SingleInstanceGuard::askRunningInstance()
{
    const QString socketName = m_socketPath;
    // The holder may have taken the lock a moment ago and not listen yet.
    const QDeadlineTimer deadline(kAskTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketName);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kRaiseRequest);
            if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
                    return false;
            }
            const bool answered = socket.readLine() == kRaiseAnswer;
            if (answered)
                qCInfo(lcInstance) << "another instance runs; asked it to come forward";
            return answered;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace platform
