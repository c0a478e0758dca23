#include "platform/SingleInstance.h"
#include "public/ClientFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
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
    void withoutARuntimeFolderNamesCarryTheUserId();
};

void TestSingleInstance::secondGuardAsksTheFirst()
{
    SingleInstanceGuard first(QStringLiteral("guard-test"));
    QCOMPARE(first.claim(), SingleInstanceGuard::State::First);
    QSignalSpy raised(&first, &SingleInstanceGuard::activationRequested);

    // The second start asks from another thread, so this one can answer.
    SingleInstanceGuard::State secondState = SingleInstanceGuard::State::Unavailable;
    QThread* asker = QThread::create([&] {
        SingleInstanceGuard second(QStringLiteral("guard-test"));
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

void TestSingleInstance::withoutARuntimeFolderNamesCarryTheUserId()
{
    // A runtime folder that is named but missing sends the lock to the shared temporary folder, where
    // another user's client must not count as this user's.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toUtf8() + "/no-such-runtime");
    SingleInstanceGuard guard(QStringLiteral("guard-norun"));
    QCOMPARE(guard.claim(), SingleInstanceGuard::State::First);
    QVERIFY(QFile::exists(QDir::tempPath() + QStringLiteral("/guard-norun-%1.lock").arg(::getuid())));
    QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/guard-norun.lock")));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
