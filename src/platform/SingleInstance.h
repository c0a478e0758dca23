#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running instance per user and name: a lock file in the user's private runtime folder (released by
// the system when its holder dies, so a crash never blocks the next start) and a local socket beside it,
// through which a later start asks the running one to come forward. The folder is one only this user can
// write, so no other user can plant a lock or a socket there.
namespace platform {

class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Unavailable, // the lock could not be made; every start runs as the first
        First,       // this process holds the lock and listens
        Second,      // another process holds the lock; it has been asked to come forward
    };

    explicit SingleInstanceGuard(const QString& name, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Takes the lock or, when another process holds it, asks that process to come forward. Once only.
    State claim();
    State state() const { return m_state; }

    // The folder of the lock file and the socket; empty when no private folder can be had.
    static QString runtimeDir();

signals:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    void listen();
    bool askRunningInstance();

    QString m_name;
    QString m_base; // lock file path without its suffix
    QString m_socketPath;
    int m_folderFd = -1; // keeps a socket path that goes through /proc/self/fd valid
    State m_state = State::Unavailable;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
