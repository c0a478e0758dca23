/*
 * Tests the autostart entry functions through their public calls: how a program path is quoted
 * into an Exec value, writing an entry and reading its program back, deleting one, and the reason
 * given when the folder cannot be made. Each data-driven test takes its rows from the matching
 * _data method. The two tests that write or remove files first check that the autostart folder
 * lies under XDG_CONFIG_HOME, so nothing outside the test's own configuration folder is touched.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void execValue_data();
    void execValue();
    void entryRoundTrip_data();
    void entryRoundTrip();
    void deleteMissingEntryIsFine();
    void folderThatCannotBeMade();
};

void TestAutostart::execValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    // Even a path with nothing to escape comes back wrapped in double quotes.
    QTest::newRow("plain") << QStringLiteral("/opt/corvane/Corvane") << QStringLiteral("\"/opt/corvane/Corvane\"");
    QTest::newRow("blank") << QStringLiteral("/opt/my apps/Corvane") << QStringLiteral("\"/opt/my apps/Corvane\"");
    // Inside quotes ", `, $ and \ get a backslash, which the file's own escaping doubles again.
    QTest::newRow("dollar") << QStringLiteral("/opt/$HOME/C") << QStringLiteral("\"/opt/\\\\$HOME/C\"");
    // One quote becomes \" inside the quotes, and the file's escaping doubles that backslash, so
    // a"b ends as a, two backslashes, a quote, then b.
    QTest::newRow("quote") << QStringLiteral("/opt/a\"b/C") << QStringLiteral("\"/opt/a\\\\\"b/C\"");
    QTest::newRow("backtick") << QStringLiteral("/opt/`id`/C") << QStringLiteral("\"/opt/\\\\`id\\\\`/C\"");
    // One backslash becomes two inside the quotes, and the file's escaping doubles each of them,
    // so four backslashes stand where the path had one.
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/C") << QStringLiteral("\"/opt/a\\\\\\\\b/C\"");
    // A lone % is doubled, so %u stays text and is not read as a field code.
    QTest::newRow("percent is no field code") << QStringLiteral("/opt/100%u/C") << QStringLiteral("\"/opt/100%%u/C\"");
}

void TestAutostart::execValue()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(platform::desktopExecValue(path), exec);
}

void TestAutostart::entryRoundTrip_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/opt/corvane/Corvane");
    // Every reserved character at once must survive the write and the read back unchanged.
    QTest::newRow("reserved characters") << QStringLiteral("/opt/a b/$x/`y`/\"q\"/100%/back\\slash/C");
    // A line break must not let the path start a second key; the count at the Exec= check proves
    // only one Exec line exists.
    QTest::newRow("line break") << QStringLiteral("/opt/a\nExec=/bin/evil/C");
}

void TestAutostart::entryRoundTrip()
{
    QFETCH(QString, path);
    const QString name = QStringLiteral("velmarDesktopClient");
    QVERIFY(platform::writeAutostartEntry(name, QStringLiteral("Velmar云桌面客户端"), path));

    const QString file = platform::autostartDir() + QStringLiteral("/velmarDesktopClient.desktop");
    QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")));
    // Reading the entry back must undo both layers of escaping and give exactly the path that was
    // written.
    QCOMPARE(platform::autostartEntryProgram(name), std::optional<QString>(path));

    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("Exec="); }), 1);
    QVERIFY(lines.contains("Type=Application"));
    // Among the bits the mask keeps, only owner read and write may be set.
    QCOMPARE(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

    QVERIFY(platform::deleteAutostartEntry(name));
    QVERIFY(!QFileInfo::exists(file));
    // Once the file is gone, the reader gives nullopt and not an empty path.
    QCOMPARE(platform::autostartEntryProgram(name), std::nullopt);
}

void TestAutostart::deleteMissingEntryIsFine()
{
    // Deleting an entry that was never written still counts as success.
    QVERIFY(platform::deleteAutostartEntry(QStringLiteral("neverWritten")));
}

void TestAutostart::folderThatCannotBeMade()
{
    // A file where the autostart folder belongs: the reason names the folder, for the user.
    const QString folder = platform::autostartDir();
    QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')));
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Removes the blocking file even when a check below fails and returns early, so later tests
    // can make the folder again.
    const auto tidy = qScopeGuard([&] { QFile::remove(folder); });

    QString error;
    QVERIFY(!platform::writeAutostartEntry(QStringLiteral("velmarDesktopClient"), QStringLiteral("Velmar云桌面客户端"),
                                           QStringLiteral("/opt/corvane/Corvane"), &error));
    // The reason given to the user carries the full folder path.
    QCOMPARE(error, QStringLiteral("无法创建文件夹“%1”：已有同名的文件").arg(folder));
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_Autostart.moc"
