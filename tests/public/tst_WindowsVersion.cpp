/*
 * Checks how the OS version facts map to two WindowsVersion classes: windowsVersion gives the
 * classic one and windowsVersionClass the extended one. Each row injects query success, platform
 * id, major, minor and service pack text through setOsVersionFactsForTesting. cleanup passes
 * std::nullopt after each test, so thisPlatform sees the host's own facts.
 */
#include "platform/Version.h"
#include "public/WindowsVersion.h"

#include <QTest>

// Registers WindowsVersion with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(WindowsVersion)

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
    QTest::addColumn<WindowsVersion>("classic");
    QTest::addColumn<WindowsVersion>("extended");

    // Adds one row; sp is Latin-1 service pack text.
    auto row = [](const char* name, bool queried, int platformId, int major, int minor, const char* sp,
                  WindowsVersion classic, WindowsVersion extended) {
        QTest::newRow(name) << queried << platformId << major << minor << QString::fromLatin1(sp) << classic
                            << extended;
    };
    // A failed query gives Unknown in both classes, although the other facts would read as version
    // 10.0.
    row("failed query", false, 2, 10, 0, "", WindowsVersion::Unknown, WindowsVersion::Unknown);
    row("Windows 95", true, 1, 4, 0, "", WindowsVersion::Win95, WindowsVersion::XPorBelow);
    // In platform 1, version 4.10 is 98 SE only when the service pack text is exactly " A" with
    // its leading space. Both " B" and a bare "A" give plain 98.
    row("Windows 98", true, 1, 4, 10, " B", WindowsVersion::Win98, WindowsVersion::XPorBelow);
    row("Windows 98 SE", true, 1, 4, 10, " A", WindowsVersion::Win98SE, WindowsVersion::XPorBelow);
    row("Windows 98, short service pack text", true, 1, 4, 10, "A", WindowsVersion::Win98, WindowsVersion::XPorBelow);
    row("Windows ME", true, 1, 4, 90, "", WindowsVersion::WinME, WindowsVersion::XPorBelow);
    row("95 family, other version", true, 1, 4, 20, "", WindowsVersion::Unknown, WindowsVersion::XPorBelow);
    row("NT 3.51", true, 2, 3, 51, "", WindowsVersion::WinNT, WindowsVersion::XPorBelow);
    row("NT 4", true, 2, 4, 0, "", WindowsVersion::WinNT, WindowsVersion::XPorBelow);
    row("Windows 2000", true, 2, 5, 0, "", WindowsVersion::Win2000, WindowsVersion::XPorBelow);
    row("Windows XP", true, 2, 5, 1, "Service Pack 3", WindowsVersion::WinXP, WindowsVersion::XPorBelow);
    // Version 5.2 has no classic class (Unknown), yet like every 5.x and below it is XPorBelow in
    // the extended class.
    row("Server 2003", true, 2, 5, 2, "", WindowsVersion::Unknown, WindowsVersion::XPorBelow);
    // From 6.0 up the classic class stays WinVista. The extended class gives 6.0 WinVista, 6.1
    // Win7, and 6.2 or above Win8orHigh.
    row("Vista", true, 2, 6, 0, "", WindowsVersion::WinVista, WindowsVersion::WinVista);
    row("Windows 7", true, 2, 6, 1, "", WindowsVersion::WinVista, WindowsVersion::Win7);
    row("Windows 8", true, 2, 6, 2, "", WindowsVersion::WinVista, WindowsVersion::Win8orHigh);
    row("Windows 8.1", true, 2, 6, 3, "", WindowsVersion::WinVista, WindowsVersion::Win8orHigh);
    row("Windows 10", true, 2, 10, 0, "", WindowsVersion::WinVista, WindowsVersion::Win8orHigh);
    // An unknown platform id leaves the classic class Unknown, while the extended class still
    // follows major and minor alone.
    row("other platform", true, 3, 10, 0, "", WindowsVersion::Unknown, WindowsVersion::Win8orHigh);
    row("other platform, old", true, 0, 5, 1, "", WindowsVersion::Unknown, WindowsVersion::XPorBelow);
}

void TestWindowsVersion::classes()
{
    QFETCH(bool, queried);
    QFETCH(int, platformId);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, servicePack);
    QFETCH(WindowsVersion, classic);
    QFETCH(WindowsVersion, extended);
    platform::setOsVersionFactsForTesting(platform::OsVersionFacts{queried, platformId, major, minor, servicePack});
    QCOMPARE(windowsVersion(), classic);
    QCOMPARE(windowsVersionClass(), extended);
}

void TestWindowsVersion::thisPlatform()
{
    // Linux reports itself as NT 10.0: the rules of current Windows systems apply.
    QCOMPARE(windowsVersion(), WindowsVersion::WinVista);
    QCOMPARE(windowsVersionClass(), WindowsVersion::Win8orHigh);
}

QTEST_GUILESS_MAIN(TestWindowsVersion)
#include "tst_WindowsVersion.moc"
