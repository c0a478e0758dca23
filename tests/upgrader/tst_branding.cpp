/*
 * Tests copyBranding, which reads the uninstall entry from the system-wide settings store in the
 * folder named by CORVANE_PROGRAM_DIR, takes the folder of the uninstaller it names as the install
 * folder, copies that folder's "cfg.ini" into the given installer folder as "Organization.ini" and
 * copies the icon its "ico=" line names. Every test gets a fresh InstalledClient from init, with
 * the variable pointing at its program folder, and an emptied installer folder. The returned text
 * is the install folder with a trailing slash, or empty when no folder was found.
 */
#include "InstalledClient.h"

#include "upgrader/Branding.h"

#include <QTest>

using testsupport::readBytes;
using testsupport::writeBytes;

class TestBranding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copiesBrandingAndIcon();
    void iconOnlyFromInsideTheInstallFolder_data();
    void iconOnlyFromInsideTheInstallFolder();
    void iconInASubfolderNeedsThatSubfolderBesideTheInstaller();
    void nothingWithoutAUsableUninstallEntry_data();
    void nothingWithoutAUsableUninstallEntry();

private:
    // Lists folders as well as files, so a subfolder made by copyBranding would also make a
    // comparison fail.
    QStringList installerFolderFiles() const
    {
        return QDir(m_installer.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<upgradertest::InstalledClient> m_client;
    QTemporaryDir m_installer;
};

void TestBranding::init()
{
    m_client = std::make_unique<upgradertest::InstalledClient>();
    // The system-wide settings store lives beside the running program, which is the client's folder.
    qputenv("CORVANE_PROGRAM_DIR", m_client->programDir().toLocal8Bit());
    // The one installer folder is shared by every test function and data row, so it is emptied and
    // made again before each.
    QDir(m_installer.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_installer.path()));
}

void TestBranding::cleanup()
{
    qunsetenv("CORVANE_PROGRAM_DIR");
    // Destroying the client removes its temporary folder, and with it the settings store and the
    // install folder.
    m_client.reset();
}

void TestBranding::copiesBrandingAndIcon()
{
    m_client->writeUninstallEntry();
    m_client->writeBranding(QStringLiteral("velmar.ico"));
    m_client->writeInstallFile(QStringLiteral("velmar.ico"), "icon bytes");
    // The old copy is longer than the branding file, so a copy that did not truncate it would
    // leave its tail and fail the comparison below.
    writeBytes(m_installer.path() + QStringLiteral("/Organization.ini"), "an older copy that is much longer");

    QCOMPARE(copyBranding(m_installer.path()), m_client->installDir() + QLatin1Char('/'));
    QCOMPARE(readBytes(m_installer.path() + QStringLiteral("/Organization.ini")),
             readBytes(m_client->installDir() + QStringLiteral("/cfg.ini")));
    QCOMPARE(readBytes(m_installer.path() + QStringLiteral("/velmar.ico")), QByteArray("icon bytes"));
}

void TestBranding::iconOnlyFromInsideTheInstallFolder_data()
{
    QTest::addColumn<QString>("icon");
    QTest::newRow("climbs out") << "../outside.ico";
    QTest::newRow("climbs out from a subfolder") << "sub/../../outside.ico";
    QTest::newRow("absolute") << "ABSOLUTE";
    QTest::newRow("missing") << "missing.ico";
    QTest::newRow("empty") << "";
}

void TestBranding::iconOnlyFromInsideTheInstallFolder()
{
    QFETCH(QString, icon);
    // The decoy icon sits in the parent of the install folder, where the climbing and absolute
    // rows point.
    const QString outside = QFileInfo(m_client->installDir()).absolutePath() + QStringLiteral("/outside.ico");
    writeBytes(outside, "not ours");
    if (icon == QStringLiteral("ABSOLUTE"))
        icon = outside;
    // The subfolder exists so that the second row's path climbs out from a real folder rather than
    // failing on a missing one.
    QVERIFY(QDir(m_client->installDir()).mkpath(QStringLiteral("sub")));
    m_client->writeUninstallEntry();
    m_client->writeBranding(icon);

    copyBranding(m_installer.path());
    // The branding file goes over all the same; the icon does not.
    QCOMPARE(installerFolderFiles(), QStringList{QStringLiteral("Organization.ini")});
}

void TestBranding::iconInASubfolderNeedsThatSubfolderBesideTheInstaller()
{
    m_client->writeUninstallEntry();
    m_client->writeBranding(QStringLiteral("img/velmar.ico"));
    m_client->writeInstallFile(QStringLiteral("img/velmar.ico"), "icon bytes");

    // Without an "img" folder beside the installer the icon is left out, and copyBranding makes no
    // such folder.
    copyBranding(m_installer.path());
    QCOMPARE(installerFolderFiles(), QStringList{QStringLiteral("Organization.ini")});

    QVERIFY(QDir(m_installer.path()).mkdir(QStringLiteral("img")));
    copyBranding(m_installer.path());
    QCOMPARE(readBytes(m_installer.path() + QStringLiteral("/img/velmar.ico")), QByteArray("icon bytes"));
}

void TestBranding::nothingWithoutAUsableUninstallEntry_data()
{
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("withBranding");
    QTest::addColumn<bool>("findsFolder");

    QTest::newRow("no entry") << QString() << false << true << false;
    QTest::newRow("blank value") << " \t " << true << true << false;
    QTest::newRow("names no file") << "/nonexistent/unins000" << true << true << false;
    QTest::newRow("names a folder") << "INSTALLDIR" << true << true << false;
    // Only this row finds the folder: a usable entry without a branding file still yields the
    // install folder but copies nothing.
    QTest::newRow("no branding file") << QString() << true << false << true;
}

void TestBranding::nothingWithoutAUsableUninstallEntry()
{
    QFETCH(QString, uninstallString);
    QFETCH(bool, withEntry);
    QFETCH(bool, withBranding);
    QFETCH(bool, findsFolder);

    // Stands for a value naming the install folder itself, which exists but is no file.
    if (uninstallString == QStringLiteral("INSTALLDIR"))
        uninstallString = m_client->installDir();
    if (withEntry)
        m_client->writeUninstallEntry(uninstallString);
    if (withBranding)
        m_client->writeBranding(QStringLiteral("velmar.ico"));
    // The icon is always present, so an empty installer folder shows that nothing was copied, not
    // that there was nothing to copy.
    m_client->writeInstallFile(QStringLiteral("velmar.ico"), "icon bytes");

    const QString folder = copyBranding(m_installer.path());
    QCOMPARE(folder, findsFolder ? m_client->installDir() + QLatin1Char('/') : QString());
    QCOMPARE(installerFolderFiles(), QStringList());
}

QTEST_MAIN(TestBranding)
#include "tst_branding.moc"
