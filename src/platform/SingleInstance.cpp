#include "platform/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "corvane.instance")

namespace platform {
namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaiseAnswer = QByteArrayLiteral("ok\n");
constexpr int kAskTimeoutMs = 5000;
constexpr qsizetype kMaxSocketPath = 100; // a socket's path must fit sockaddr_un (108 bytes with its end)

// The socket's name, short and derived from the guard's name: its path must fit a socket address.
QString socketNameFor(const QString& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12)) +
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
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString SingleInstanceGuard::runtimeDir()
{
    return privateRuntimeDir();
}

SingleInstanceGuard::State SingleInstanceGuard::claim()
{
    if (m_lock)
        return m_state;
    QString error;
    const QString folder = privateRuntimeDir(&error);
    if (folder.isEmpty()) {
        // A lock in a folder others can write in could be planted to keep this user's client from starting.
        qCWarning(lcInstance).noquote() << "no single-instance lock:" << error;
        m_state = State::Unavailable;
        return m_state;
    }
    m_base = folder + QLatin1Char('/') + m_name;
    m_lock = std::make_unique<QLockFile>(m_base + QStringLiteral(".lock"));
    m_socketPath = folder + QLatin1Char('/') + socketNameFor(m_name);
    if (m_socketPath.toLocal8Bit().size() > kMaxSocketPath) {
        // A deep folder: the socket is reached through this process's open handle of it.
        m_folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd >= 0)
            m_socketPath = QStringLiteral("/proc/self/fd/%1/").arg(m_folderFd) + socketNameFor(m_name);
    }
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
    // No socket options: the folder is the user's alone, and a socket made aside and then moved in would not
    // find its way through /proc/self/fd.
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
