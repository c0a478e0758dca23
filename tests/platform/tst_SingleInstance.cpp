#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using platform::SingleInstanceGuard;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondGuardAsksTheFirst();
    void lockOfADeadHolderIsTakenOver();
    void plantedLockDoesNotStopTheStart_data();
    void plantedLockDoesNotStopTheStart();
    void deepFolderStillAnswers();

private:
    void askSecond(const QString& name);
};

void TestSingleInstance::secondGuardAsksTheFirst()
{
    askSecond(QStringLiteral("guard-test"));
}

// A first guard, then a second of the same name from another thread, which asks the first to come forward.
void TestSingleInstance::askSecond(const QString& name)
{
    SingleInstanceGuard first(name);
    QCOMPARE(first.claim(), SingleInstanceGuard::State::First);
    QSignalSpy raised(&first, &SingleInstanceGuard::activationRequested);

    // The second start asks from another thread, so this one can answer.
    SingleInstanceGuard::State secondState = SingleInstanceGuard::State::Unavailable;
    QThread* asker = QThread::create([&] {
        SingleInstanceGuard second(name);
        secondState = second.claim();
    });
    asker->start();
    QVERIFY(raised.wait(10000) || raised.count() == 1);
    QVERIFY(asker->wait(10000));
    delete asker;
    QCOMPARE(secondState, SingleInstanceGuard::State::Second);
    QCOMPARE(raised.count(), 1);
}

void TestSingleInstance::lockOfADeadHolderIsTakenOver()
{
    // A holder that died without unlocking leaves its lock file behind.
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    QVERIFY(dead.waitForStarted());
    const qint64 deadPid = dead.processId();
    QVERIFY(dead.waitForFinished());
    const QString lock = SingleInstanceGuard::runtimeDir() + QStringLiteral("/guard-stale.lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(deadPid) + "\nCorvane\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();

    SingleInstanceGuard guard(QStringLiteral("guard-stale"));
    QCOMPARE(guard.claim(), SingleInstanceGuard::State::First);
}

void TestSingleInstance::plantedLockDoesNotStopTheStart_data()
{
    QTest::addColumn<QString>("runtimeMode"); // "missing": the session has no runtime folder
    QTest::addColumn<QString>("plantedIn");   // "temp": the shared temporary folder; "runtime": the runtime folder
    QTest::newRow("no runtime folder, lock in the shared temporary folder")
        << QStringLiteral("missing") << QStringLiteral("temp");
    QTest::newRow("runtime folder others can write in") << QStringLiteral("1777") << QStringLiteral("runtime");
}

void TestSingleInstance::plantedLockDoesNotStopTheStart()
{
    // Another local user puts a lock of a live process of theirs where a start would look for it.
    QFETCH(QString, runtimeMode);
    QFETCH(QString, plantedIn);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    if (runtimeMode == QStringLiteral("missing"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.filePath(QStringLiteral("no-such-runtime"))));
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    const QString name = QStringLiteral("guard-planted");
    const QString planted = plantedIn == QStringLiteral("temp")
                                ? QDir::tempPath() + QStringLiteral("/%1-%2.lock").arg(name).arg(::getuid())
                                : shared + QLatin1Char('/') + name + QStringLiteral(".lock");
    QLockFile plant(planted);
    QVERIFY(plant.tryLock(0));

    SingleInstanceGuard guard(name);
    QCOMPARE(guard.claim(), SingleInstanceGuard::State::First);
    const QString folder = SingleInstanceGuard::runtimeDir();
    QCOMPARE(folder, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane/run"));
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + name + QStringLiteral(".lock")));
}

void TestSingleInstance::deepFolderStillAnswers()
{
    // A private folder too deep for a socket address: the socket is reached through an open handle.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QString deep = scratch.path();
    while (deep.size() < 120)
        deep += QStringLiteral("/deeper-folder");
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    askSecond(QStringLiteral("guard-deep"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
