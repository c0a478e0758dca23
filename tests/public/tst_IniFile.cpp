#include "public/Errors.h"
#include "public/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readsIgnoringCase();
    void readInteger_data();
    void readInteger();
    void writePreservesTheRest();
    void deleteAndErase();
    void changesStayInMemoryUntilUpdate();
    void valueWithLineBreakStaysOneLine();
    void missingAndUnreadableFiles();

private:
    QTemporaryDir m_dir;
};

void TestIniFile::readsIgnoringCase()
{
    const QString path = m_dir.filePath(QStringLiteral("case.ini"));
    writeFile(
        path,
        "\xEF\xBB\xBF; comment\r\n[System]\r\nHost=10.1.2.3:8080\r\nUser= bob \r\n[OpenVPN]\r\nserverAddr=vpn\r\n");
    IniFile ini(path);
    QCOMPARE(ini.readString(QStringLiteral("system"), QStringLiteral("host"), QString()),
             QStringLiteral("10.1.2.3:8080"));
    QCOMPARE(ini.readString(QStringLiteral("SYSTEM"), QStringLiteral("USER"), QString()), QStringLiteral(" bob "));
    QCOMPARE(ini.readString(QStringLiteral("openvpn"), QStringLiteral("host"), QStringLiteral("none")),
             QStringLiteral("none"));
    QVERIFY(ini.sectionExists(QStringLiteral("openVPN")));
    QVERIFY(ini.valueExists(QStringLiteral("OPENVPN"), QStringLiteral("SERVERADDR")));
    QCOMPARE(ini.readSection(QStringLiteral("system")), (QStringList{"Host", "User"}));
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("asBool");
    QTest::newRow("number") << QByteArray("5000") << 5000 << true;
    QTest::newRow("blanks around") << QByteArray(" 5000 ") << 5000 << true;
    QTest::newRow("negative") << QByteArray("-3") << -3 << true;
    QTest::newRow("hex") << QByteArray("0x10") << 16 << true;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    QTest::newRow("text gives default") << QByteArray("fast") << 42 << true;
    QTest::newRow("empty gives default") << QByteArray("") << 42 << true;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QFETCH(bool, asBool);
    const QString path = m_dir.filePath(QStringLiteral("int.ini"));
    writeFile(path, "[system]\nConnectTimeout=" + value + "\n");
    IniFile ini(path);
    QCOMPARE(ini.readInteger(QStringLiteral("system"), QStringLiteral("ConnectTimeout"), 42), expected);
    QCOMPARE(ini.readBool(QStringLiteral("system"), QStringLiteral("ConnectTimeout"), true), asBool);
}

void TestIniFile::writePreservesTheRest()
{
    const QString path = m_dir.filePath(QStringLiteral("keep.ini"));
    writeFile(path, "; top comment\n[system]\nhost=a\n\n# other comment\n[OpenVPN]\nserverPort=1194\n");
    IniFile ini(path);
    ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("HOST"), QStringLiteral("b"));
    ini.writeInteger(QStringLiteral("system"), QStringLiteral("SendTimeout"), 5000);
    ini.writeBool(QStringLiteral("new section"), QStringLiteral("flag"), true);
    ini.updateFile();

    QCOMPARE(readFile(path), QByteArray("; top comment\r\n[system]\r\nhost=b\r\nSendTimeout=5000\r\n\r\n"
                                        "# other comment\r\n[OpenVPN]\r\nserverPort=1194\r\n\r\n"
                                        "[new section]\r\nflag=1\r\n"));
    QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

void TestIniFile::deleteAndErase()
{
    const QString path = m_dir.filePath(QStringLiteral("erase.ini"));
    writeFile(path, "[a]\nx=1\ny=2\n[B]\nz=3\n[c]\nw=4\n");
    IniFile ini(path);
    ini.deleteKey(QStringLiteral("A"), QStringLiteral("X"));
    ini.eraseSection(QStringLiteral("b"));
    ini.deleteKey(QStringLiteral("nothing"), QStringLiteral("here"));
    ini.updateFile();
    QCOMPARE(readFile(path), QByteArray("[a]\r\ny=2\r\n[c]\r\nw=4\r\n"));
}

void TestIniFile::changesStayInMemoryUntilUpdate()
{
    const QString path = m_dir.filePath(QStringLiteral("memory.ini"));
    IniFile ini(path);
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k"), QString()), QStringLiteral("v"));
    QVERIFY(!QFile::exists(path));
    ini.updateFile();
    QCOMPARE(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("v"));
}

void TestIniFile::valueWithLineBreakStaysOneLine()
{
    const QString path = m_dir.filePath(QStringLiteral("inject.ini"));
    IniFile ini(path);
    ini.writeString(QStringLiteral("system"), QStringLiteral("host"),
                    QStringLiteral("x\r\n[system]\nConnectTimeout=1"));
    ini.updateFile();
    IniFile reread(path);
    QCOMPARE(reread.readSection(QStringLiteral("system")), QStringList{QStringLiteral("host")});
    QCOMPARE(reread.readInteger(QStringLiteral("system"), QStringLiteral("ConnectTimeout"), 600000), 600000);
}

void TestIniFile::missingAndUnreadableFiles()
{
    IniFile missing(m_dir.filePath(QStringLiteral("none.ini")));
    QVERIFY(!missing.sectionExists(QStringLiteral("system")));

    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY_THROWS_EXCEPTION(FileError, IniFile{folder});
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
