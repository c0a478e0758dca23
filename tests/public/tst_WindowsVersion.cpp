#include "platform/Version.h"
#include "public/WindowsVersion.h"

#include <QTest>

Q_DECLARE_METATYPE(TWinVersion)

class TestWindowsVersion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platform::setOsVersionFactsForTesting(std::nullopt); }
    void classes_data();
    void classes();
    void thisPlatform();
};

void TestWindowsVersion::classes_data()
{
    QTest::addColumn<bool>("queried");
    QTest::addColumn<int>("platformId");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("servicePack");
    QTest::addColumn<TWinVersion>("classic");
    QTest::addColumn<TWinVersion>("extended");

    auto row = [](const char* name, bool queried, int platformId, int major, int minor, const char* sp,
                  TWinVersion classic, TWinVersion extended) {
        QTest::newRow(name) << queried << platformId << major << minor << QString::fromLatin1(sp) << classic
                            << extended;
    };
    row("failed query", false, 2, 10, 0, "", wvUnknown, wvUnknown);
    row("Windows 95", true, 1, 4, 0, "", wvWin95, wvXPorBelow);
    row("Windows 98", true, 1, 4, 10, " B", wvWin98, wvXPorBelow);
    row("Windows 98 SE", true, 1, 4, 10, " A", wvWin98SE, wvXPorBelow);
    row("Windows 98, short service pack text", true, 1, 4, 10, "A", wvWin98, wvXPorBelow);
    row("Windows ME", true, 1, 4, 90, "", wvWinME, wvXPorBelow);
    row("95 family, other version", true, 1, 4, 20, "", wvUnknown, wvXPorBelow);
    row("NT 3.51", true, 2, 3, 51, "", wvWinNT, wvXPorBelow);
    row("NT 4", true, 2, 4, 0, "", wvWinNT, wvXPorBelow);
    row("Windows 2000", true, 2, 5, 0, "", wvWin2000, wvXPorBelow);
    row("Windows XP", true, 2, 5, 1, "Service Pack 3", wvWinXP, wvXPorBelow);
    row("Server 2003", true, 2, 5, 2, "", wvUnknown, wvXPorBelow);
    row("Vista", true, 2, 6, 0, "", wvWinVista, wvWinVista);
    row("Windows 7", true, 2, 6, 1, "", wvWinVista, wvWin7);
    row("Windows 8", true, 2, 6, 2, "", wvWinVista, wvWin8orHigh);
    row("Windows 8.1", true, 2, 6, 3, "", wvWinVista, wvWin8orHigh);
    row("Windows 10", true, 2, 10, 0, "", wvWinVista, wvWin8orHigh);
    row("other platform", true, 3, 10, 0, "", wvUnknown, wvWin8orHigh);
    row("other platform, old", true, 0, 5, 1, "", wvUnknown, wvXPorBelow);
}

void TestWindowsVersion::classes()
{
    QFETCH(bool, queried);
    QFETCH(int, platformId);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, servicePack);
    QFETCH(TWinVersion, classic);
    QFETCH(TWinVersion, extended);
    platform::setOsVersionFactsForTesting(platform::OsVersionFacts{queried, platformId, major, minor, servicePack});
    QCOMPARE(GetWinVersion(), classic);
    QCOMPARE(GetWinVersionEx(), extended);
}

void TestWindowsVersion::thisPlatform()
{
    // Linux reports itself as NT 10.0: the rules of current Windows systems apply.
    QCOMPARE(GetWinVersion(), wvWinVista);
    QCOMPARE(GetWinVersionEx(), wvWin8orHigh);
}

QTEST_GUILESS_MAIN(TestWindowsVersion)
#include "tst_WindowsVersion.moc"
