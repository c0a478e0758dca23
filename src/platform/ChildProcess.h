#pragma once

// A program the client runs as its own child and talks with: its standard input is a pipe the client writes,
// its standard output and error one pipe the client reads as it arrives. It leads a session of its own, so no
// terminal the client was started from reaches it: a program that asks, asks here. It is started by
// posix_spawn, which runs nothing of the client's in the child before the program (the address space is
// shared until then), and is reaped when it ends; the object goes on the thread that made it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace platform {

class ChildProcess : public QObject
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);
    // A child still running is killed and reaped.
    ~ChildProcess() override;

    // Starts the program (a path, or a name looked up in the search path) with its arguments and the client's
    // environment. False, with the reason in the user's words in error, when it could not be started.
    bool start(const QString& program, const QStringList& arguments, QString* error = nullptr);

    qint64 processId() const { return m_pid; }
    bool isRunning() const { return m_pid > 0 && !m_ended; }

    // What it wrote since the last call. At most 64 KiB is held for the reader: the child waits to write more
    // until the reader has taken it.
    QByteArray readAll();
    // Reads what it has written so far without waiting; readyRead() follows when there was something.
    void readAvailable();

    // Writes to its standard input; what it no longer reads is dropped.
    void write(const QByteArray& bytes);
    // Its standard input ends: a read there finds the end.
    void closeWriteChannel();

    // Ends it at once (SIGKILL).
    void kill();

signals:
    void readyRead();
    // It has ended and every byte it wrote has been read: by exit with its code, or by a signal (crashed).
    void finished(int exitCode, bool crashed);

private:
    void onOutputReady();
    void onEndNoticed();
    void closeOutput();

    qint64 m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_processFd = -1;
    QSocketNotifier* m_outputNotifier = nullptr;
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer* m_endPoll = nullptr;
    QByteArray m_buffer;
    bool m_ended = false;
};

} // namespace platform
