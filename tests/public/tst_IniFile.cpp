/*
 * Exercises IniFile, a reader and writer of INI-style files, through Qt Test. Each test writes raw
 * bytes into a file under one temporary directory and opens it with IniFile. It then checks either
 * lookups or the bytes that updateFile writes back. Reads and writes act on an in-memory copy, and
 * nothing reaches disk until updateFile, so tests call it before comparing file contents. The
 * checks cover case-insensitive section and key lookup, integer and bool parsing, the keeping of
 * comments, order, byte-order marks, encodings and line ends, and failure on a path that cannot be
 * read.
 */
#include "public/Errors.h"
#include "public/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// QVERIFY in a void helper records the failure and returns from the helper only. WriteOnly
// truncates, so rows that reuse one file name each start from their own bytes.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison.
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
    void writeKeepsTheOtherBytes_data();
    void writeKeepsTheOtherBytes();
    void missingAndUnreadableFiles();

private:
    // One directory for the whole test object: each test names its own file inside it, and
    // data-driven rows overwrite theirs.
    QTemporaryDir m_dir;
};

void TestIniFile::readsIgnoringCase()
{
    const QString path = m_dir.filePath(QStringLiteral("case.ini"));
    // The bytes start with a UTF-8 byte-order mark, then a comment line and CR LF line ends, none
    // of which may become part of the first section name.
    writeFile(
        path,
        "\xEF\xBB\xBF; comment\r\n[System]\r\nHost=10.1.2.3:8080\r\nUser= bob \r\n[OpenVPN]\r\nserverAddr=vpn\r\n");
    IniFile ini(path);
    QCOMPARE(ini.readString(QStringLiteral("system"), QStringLiteral("host"), QString()),
             QStringLiteral("10.1.2.3:8080"));
    // Blanks around a string value are kept, so " bob " comes back with both spaces, whereas
    // readInteger accepts " 5000 ".
    QCOMPARE(ini.readString(QStringLiteral("SYSTEM"), QStringLiteral("USER"), QString()), QStringLiteral(" bob "));
    // Host exists in [System] but not in [OpenVPN]; lookups stay within the named section, so the
    // default comes back.
    QCOMPARE(ini.readString(QStringLiteral("openvpn"), QStringLiteral("host"), QStringLiteral("none")),
             QStringLiteral("none"));
    QVERIFY(ini.sectionExists(QStringLiteral("openVPN")));
    QVERIFY(ini.valueExists(QStringLiteral("OPENVPN"), QStringLiteral("SERVERADDR")));
    // Key names come back spelled as in the file, Host and User, whatever case the section was
    // asked with.
    QCOMPARE(ini.readSection(QStringLiteral("system")), (QStringList{"Host", "User"}));
}

// Each row feeds one value to both readInteger (default 42) and readBool (default true). A hex
// prefix is accepted, so 0x10 gives 16, while text and an empty value fall back to 42. readBool
// gives false only for 0 among these rows and keeps its default true for text and empty values.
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

// The expected bytes show the update rules: host keeps its file spelling and is rewritten in
// place, and the new SendTimeout goes right after the section's last key, before its blank line.
// The missing section is appended after a blank line, true is written as 1, and the file's LF line
// ends are kept.
void TestIniFile::writePreservesTheRest()
{
    const QString path = m_dir.filePath(QStringLiteral("keep.ini"));
    writeFile(path, "; top comment\n[system]\nhost=a\n\n# other comment\n[OpenVPN]\nserverPort=1194\n");
    IniFile ini(path);
    ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("HOST"), QStringLiteral("b"));
    ini.writeInteger(QStringLiteral("system"), QStringLiteral("SendTimeout"), 5000);
    ini.writeBool(QStringLiteral("new section"), QStringLiteral("flag"), true);
    ini.updateFile();

    QCOMPARE(readFile(path), QByteArray("; top comment\n[system]\nhost=b\nSendTimeout=5000\n\n"
                                        "# other comment\n[OpenVPN]\nserverPort=1194\n\n"
                                        "[new section]\nflag=1\n"));
    // The mask 0x7077 keeps the owner, group and other permission bits and drops Qt's 0x0700 bits
    // for the current user. The written file must therefore be readable and writable by its owner
    // only, with no execute bit and nothing for group or others.
    QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

// Names match case-insensitively: A finds [a], and b removes [B] together with its z key. Deleting
// from a section that does not exist changes nothing and adds no section.
void TestIniFile::deleteAndErase()
{
    const QString path = m_dir.filePath(QStringLiteral("erase.ini"));
    writeFile(path, "[a]\nx=1\ny=2\n[B]\nz=3\n[c]\nw=4\n");
    IniFile ini(path);
    ini.deleteKey(QStringLiteral("A"), QStringLiteral("X"));
    ini.eraseSection(QStringLiteral("b"));
    ini.deleteKey(QStringLiteral("nothing"), QStringLiteral("here"));
    ini.updateFile();
    QCOMPARE(readFile(path), QByteArray("[a]\ny=2\n[c]\nw=4\n"));
}

// The file does not exist at construction; the write is readable at once from memory, and only
// updateFile creates the file.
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

// A value holding CR LF, LF and text shaped like a section header and a key is written so that
// rereading finds one host key and no ConnectTimeout; readInteger therefore returns its default
// 600000.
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

void TestIniFile::writeKeepsTheOtherBytes_data()
{
    // A file is written back byte for byte but for the key written; no key: the file read and written back.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    // Copies the string's UTF-16 code units straight into bytes, two per unit, with no conversion,
    // so a lone surrogate such as 0xD800 stays in the output.
    const auto utf16le = [](const char16_t* text) {
        const QString s = QString::fromUtf16(text);
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    // Gives the same bytes with each pair swapped, for big-endian units; the loop bound stops
    // before a trailing odd byte.
    const auto utf16be = [&](const char16_t* text) {
        QByteArray bytes = utf16le(text);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    };
    // The FF FE mark is followed by a host value holding an unpaired high surrogate; the rows
    // below show it survives unless host itself is rewritten.
    const QByteArray lone16 = "\xFF\xFE" + utf16le(u"[system]\r\nhost=\xD800x\r\n");
    QTest::newRow("utf-16 value with a lone surrogate, other key written")
        << lone16 << u"User"_s << u"bob"_s << lone16 + utf16le(u"User=bob\r\n");
    QTest::newRow("utf-16 value with a lone surrogate, read and written back")
        << lone16 << QString() << QString() << lone16;
    QTest::newRow("utf-16 value with a lone surrogate, itself written")
        << lone16 << u"host"_s << u"h"_s << "\xFF\xFE" + utf16le(u"[system]\r\nhost=h\r\n");
    // Big-endian mark FE FF, LF line ends and an unpaired low surrogate; the appended line must
    // also be big-endian and end in LF.
    const QByteArray big16 = "\xFE\xFF" + utf16be(u"[system]\nhost=\xDC00\n");
    QTest::newRow("utf-16 big-endian") << big16 << u"User"_s << u"bob"_s << big16 + utf16be(u"User=bob\n");
    // Bytes that are not valid UTF-8 are written back as they were.
    QTest::newRow("invalid utf-8 kept") << QByteArray("[system]\r\nhost=\xFF\xC0\x80\r\n") << u"User"_s << u"bob"_s
                                        << QByteArray("[system]\r\nhost=\xFF\xC0\x80\r\nUser=bob\r\n");
    // With a UTF-8 mark, a non-ASCII value is appended as its UTF-8 bytes and the mark stays at
    // the start.
    QTest::newRow("utf-8 byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[system]\r\nhost=a\r\n") << u"User"_s << u"鲍勃"_s
        << QByteArray("\xEF\xBB\xBF[system]\r\nhost=a\r\nUser=\xE9\xB2\x8D\xE5\x8B\x83\r\n");
    // Only the first mark counts as the byte-order mark. User still lands under the existing
    // [system] rather than a new section, so the section is found after the second mark.
    QTest::newRow("a second byte-order mark is no part of the section name")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[system]\r\nhost=a\r\n") << u"User"_s << u"bob"_s
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[system]\r\nhost=a\r\nUser=bob\r\n");
    // A written key first gives the unterminated last line the file's CR LF; with nothing written,
    // the file comes back without a final line end.
    QTest::newRow("last line without a line end") << QByteArray("[system]\r\nhost=a") << u"User"_s << u"bob"_s
                                                  << QByteArray("[system]\r\nhost=a\r\nUser=bob\r\n");
    QTest::newRow("last line without a line end, read and written back")
        << QByteArray("[system]\r\nhost=a") << QString() << QString() << QByteArray("[system]\r\nhost=a");
    // CR, LF and CR LF mixed in one file are each kept as they were.
    QTest::newRow("mixed line ends, read and written back")
        << QByteArray("[system]\rhost=a\n\r\n;x\r\r\n") << QString() << QString()
        << QByteArray("[system]\rhost=a\n\r\n;x\r\r\n");
    // A trailing odd byte forms no UTF-16 unit. Once a key is written, that byte becomes U+FFFD at
    // the end of the host value and the file is terminated and extended; without a write, the odd
    // byte stays.
    QTest::newRow("utf-16 file ending in half a code unit")
        << "\xFF\xFE" + utf16le(u"[system]\r\nhost=a") + "b" << u"User"_s << u"bob"_s
        << "\xFF\xFE" + utf16le(u"[system]\r\nhost=a\xFFFD\r\nUser=bob\r\n");
    QTest::newRow("utf-16 file ending in half a code unit, read and written back")
        << "\xFF\xFE" + utf16le(u"[system]\r\nhost=a") + "b" << QString() << QString()
        << "\xFF\xFE" + utf16le(u"[system]\r\nhost=a") + "b";
    // An empty file has no line end to copy, so the new section and key use CR LF.
    QTest::newRow("empty file") << QByteArray() << u"User"_s << u"bob"_s << QByteArray("[system]\r\nUser=bob\r\n");
}

void TestIniFile::writeKeepsTheOtherBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    const QString path = m_dir.filePath(u"bytes.ini"_s);
    writeFile(path, content);
    IniFile ini(path);
    // An empty key means the row only reads the file and writes it back.
    if (!key.isEmpty())
        ini.writeString(u"system"_s, key, value);
    ini.updateFile();
    QCOMPARE(readFile(path), expected);
    // Rereading through a new IniFile, with the section name in upper case, checks that the
    // written value round-trips, non-ASCII text included.
    if (!key.isEmpty())
        QCOMPARE(IniFile(path).readString(u"SYSTEM"_s, key, QString()), value);
}

// A missing file reads as empty without an error, whereas a directory at the path makes the
// constructor throw FileError.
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
