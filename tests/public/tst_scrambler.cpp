/*
 * Tests the password scrambler: key loading from "cfg.ini", the digit encoding of byte streams,
 * and the scramble/unscramble round trip with its fallbacks. initTestCase points the
 * CORVANE_PROGRAM_DIR environment variable at a temporary folder holding a "cfg.ini" with
 * kTestKeys. That runs before every other slot, so scramblerKeys() and scramblePassword() use
 * those keys throughout. Other tests call readScramblerKeys on their own files, checking the
 * parsing rules and per-key fallbacks to defaultScramblerKeys(). The rest check exact lengths (39
 * digits of head plus 3 per UTF-8 byte), known answers, and what comes back for blank, unreadable
 * or malformed text.
 */
#include "public/Errors.h"
#include "public/Scrambler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace scrambler;

// Keys of this test's "cfg.ini", unlike the defaults, so the test sees that the setting is used.
static constexpr ScramblerKeys kTestKeys{12345, 54321, 987654};

// Each private slot is run by QTest as a test, in declaration order, with initTestCase first.
class TestScrambler : public QObject
{
    Q_OBJECT

private:
    // The folder acting as the program folder. It lives as long as the test object, so its
    // "cfg.ini" stays on disk for every test.
    QTemporaryDir m_programDir;

    // True only if every character is an ASCII digit 0 to 9, so an empty string also counts as all
    // digits.
    static bool isAllDigits(const QString& text)
    {
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        return true;
    }

    // Writes the bytes raw, so the "\r\n" endings and the UTF-8 BOM in the test data reach the
    // parser unchanged.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_programDir.isValid());
        writeFile(m_programDir.filePath(QStringLiteral("cfg.ini")),
                  "[Organization]\r\nName=Test\r\n[Scrambler]\r\nStartKey=12345\r\nMultKey=54321\r\nAddKey=987654\r\n");
        // Set before any test reads the keys, so the first call to scramblerKeys() looks for
        // "cfg.ini" in this folder.
        qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    }

    void keysComeFromTheProgramFoldersCfgIni()
    {
        const ScramblerKeys& keys = scramblerKeys();
        QCOMPARE(keys.startKey, kTestKeys.startKey);
        QCOMPARE(keys.multKey, kTestKeys.multKey);
        QCOMPARE(keys.addKey, kTestKeys.addKey);
    }

    void readScramblerKeys_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<uint>("startKey");
        QTest::addColumn<uint>("multKey");
        QTest::addColumn<uint>("addKey");
        // Each expected value that falls back to its default is taken from here, so the rows do
        // not hard-code the default keys.
        const ScramblerKeys d = defaultScramblerKeys();

        QTest::newRow("no file") << QByteArray() << d.startKey << d.multKey << d.addKey;
        QTest::newRow("no section") << QByteArray("[Organization]\r\nStartKey=1\r\n") << d.startKey << d.multKey
                                    << d.addKey;
        // Values just inside the accepted ranges: StartKey 7, MultKey 10001, AddKey 100002.
        QTest::newRow("all three") << QByteArray("[Scrambler]\nStartKey=7\nMultKey=10001\nAddKey=100002\n") << 7u
                                   << 10001u << 100002u;
        // Section and key names match regardless of case, blanks around them are dropped, and a
        // leading BOM is skipped. A missing AddKey still falls back by itself while the other two
        // keys are read.
        QTest::newRow("case and blanks, BOM")
            << QByteArray("\xEF\xBB\xBF [scrambler] \r\n startkey = 65535 \r\nMULTKEY=99999\r\n") << 65535u << 99999u
            << d.addKey;
        // StartKey 65535 is taken but 65536 is not; MultKey 9999 and AddKey 1000000 also fall
        // outside, so all three keep their defaults.
        QTest::newRow("out of range") << QByteArray("[Scrambler]\nStartKey=65536\nMultKey=9999\nAddKey=1000000\n")
                                      << d.startKey << d.multKey << d.addKey;
        QTest::newRow("not numbers") << QByteArray("[Scrambler]\nStartKey=abc\nMultKey=-12345\nAddKey=\n") << d.startKey
                                     << d.multKey << d.addKey;
        // Only keys before the next section header count, so MultKey under [Other] is ignored.
        QTest::newRow("other section after")
            << QByteArray("[Scrambler]\nStartKey=9\n[Other]\nMultKey=12345\n") << 9u << d.multKey << d.addKey;
    }

    void readScramblerKeys()
    {
        QFETCH(QByteArray, content);
        QFETCH(uint, startKey);
        QFETCH(uint, multKey);
        QFETCH(uint, addKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cfg.ini"));
        if (!content.isEmpty())
            writeFile(path, content);
        // The leading "::" finds the scrambler function through the using-directive rather than
        // this slot of the same name.
        const ScramblerKeys keys = ::readScramblerKeys(path);
        QCOMPARE(keys.startKey, startKey);
        QCOMPARE(keys.multKey, multKey);
        QCOMPARE(keys.addKey, addKey);
    }

    void unreadableCfgIniGivesTheDefaults()
    {
        QTemporaryDir dir;
        // A directory named "cfg.ini" exists at the path but cannot be read as a file, which must
        // give the defaults rather than an error.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cfg.ini")));
        const ScramblerKeys keys = ::readScramblerKeys(dir.filePath(QStringLiteral("cfg.ini")));
        QCOMPARE(keys.startKey, defaultScramblerKeys().startKey);
        QCOMPARE(keys.multKey, defaultScramblerKeys().multKey);
        QCOMPARE(keys.addKey, defaultScramblerKeys().addKey);
    }

    // Computed apart from this code from the layout: keys 12345/54321/987654, k1 123, k2 4567, k3 89012.
    void readsAKnownText()
    {
        // 63 digits are the 39-digit head plus 8 groups of three, one per UTF-8 byte: five ASCII
        // characters and the three bytes of 密.
        const QString text = QStringLiteral("001103015000180235161087008027167197056065023240226107219065213");
        QCOMPARE(unscramblePassword(text), QStringLiteral("Ab 1,密"));
    }

    void byteStreamKnownAnswer()
    {
        const QByteArray plain("\x00\xffhello", 7);
        // Calls the byte layer directly with explicit keys, independent of "cfg.ini". Seven input
        // bytes give 21 digits.
        const QByteArray scrambled = encryptBytes(plain, 0x1234, 31337, 271828);
        QCOMPARE(bytesToDigits(scrambled), QStringLiteral("018255121059127085160"));
        QCOMPARE(decryptBytes(scrambled, 0x1234, 31337, 271828), plain);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("one byte") << QStringLiteral("x");
        QTest::newRow("blanks inside and around") << QStringLiteral("  pass word \t ");
        QTest::newRow("leading blank only") << QStringLiteral(" secret");
        QTest::newRow("comma") << QStringLiteral("a,b");
        QTest::newRow("chinese") << QStringLiteral("密码测试 abc");
        QTest::newRow("digits") << QStringLiteral("000000000000000000000000000000000000000000");
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('z'));
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('y'));
        // U+5BC6 takes three UTF-8 bytes, so 333 × 3 + 1 = 1000 bytes and 3039 digits.
        QTest::newRow("1000 bytes, chinese") << QString(333, QChar(0x5BC6)) + QLatin1Char('!');
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString scrambled = scramblePassword(plain);
        // The length follows from UTF-8 bytes, not characters; "chinese" has 4 × 3 + 4 = 16 bytes,
        // so 39 + 48 = 87 digits.
        QCOMPARE(scrambled.size(), 39 + 3 * plain.toUtf8().size());
        QVERIFY(isAllDigits(scrambled));
        QCOMPARE(unscramblePassword(scrambled), plain);
    }

    void roundTripEveryLengthUpTo255()
    {
        const QString pattern = QStringLiteral(" aZ9~!,;\x7f ");
        QString plain;
        for (int n = 1; n <= 255; ++n) {
            // The pattern is ASCII only, so after n steps the text has n UTF-8 bytes and the
            // expected length is 39 + 3n.
            plain += pattern.at(n % pattern.size());
            if (plain.trimmed().isEmpty())
                continue;
            const QString scrambled = scramblePassword(plain);
            QCOMPARE(scrambled.size(), 39 + 3 * n);
            QCOMPARE(unscramblePassword(scrambled), plain);
        }
    }

    void twoCallsGiveDifferentTexts()
    {
        QElapsedTimer timer;
        timer.start();
        const QString first = scramblePassword(QStringLiteral("secret"));
        // The pause makes the two calls fall on different milliseconds, so their call keys differ.
        QThread::msleep(3);
        const QString second = scramblePassword(QStringLiteral("secret"));
        // The start key repeats only after 900 ms; a slower machine tells nothing.
        if (timer.elapsed() >= 900)
            QSKIP("calls too far apart");
        QVERIFY(first != second);
        // "secret" has six bytes, hence 39 + 18 digits.
        QCOMPARE(first.size(), 39 + 18);
        QCOMPARE(second.size(), 39 + 18);
        QCOMPARE(unscramblePassword(first), QStringLiteral("secret"));
        QCOMPARE(unscramblePassword(second), QStringLiteral("secret"));
    }

    void callKeysStayWithinTheirWidths()
    {
        const QList<QDateTime> moments = {
            QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 0)),
            QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59, 999)),
            QDateTime(QDate(1999, 12, 31), QTime(16, 40, 0, 0)), // 60000 seconds into the day
            QDateTime(QDate(2026, 6, 15), QTime(12, 30, 30, 500)),
        };
        for (const QDateTime& moment : moments) {
            int previousK1 = -1;
            for (int ms = 0; ms < 1000; ++ms) {
                // Steps through all 1000 milliseconds of the moment's second. For 12:30:30.500, ms
                // 0 gives 12:30:30.000 and ms 999 gives 12:30:30.999.
                const ScramblerCallKeys keys = scramblerCallKeys(moment.addMSecs(ms - moment.time().msec()));
                QVERIFY2(keys.k1 >= 100 && keys.k1 <= 999, qPrintable(QString::number(keys.k1)));
                QVERIFY2(keys.k2 >= 0 && keys.k2 <= 99999, qPrintable(QString::number(keys.k2)));
                QVERIFY2(keys.k3 >= 0 && keys.k3 <= 99999, qPrintable(QString::number(keys.k3)));
                // k1 must change from one millisecond to the next within the same second.
                QVERIFY(keys.k1 != previousK1);
                previousK1 = keys.k1;
            }
        }
    }

    void blankInBlankOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("control characters") << QStringLiteral("\t\r\n \x01");
    }

    void blankInBlankOut()
    {
        QFETCH(QString, text);
        // Text holding only blanks or control characters is treated as no password by both
        // functions.
        QCOMPARE(scramblePassword(text), QString());
        QCOMPARE(unscramblePassword(text), QString());
    }

    void unreadableTextComesBackUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain word") << QStringLiteral("password");
        QTest::newRow("chinese word") << QStringLiteral("密码");
        QTest::newRow("short digits") << QStringLiteral("123456");
        QTest::newRow("long letters") << QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
        // Covers text with non-digits, and all-digit text shorter than the 39-digit head.
        QTest::newRow("digits with a blank") << QStringLiteral("001 03015000180235161087008027167197056065023240226");
    }

    void unreadableTextComesBackUnchanged()
    {
        QFETCH(QString, text);
        QCOMPARE(unscramblePassword(text), text);
    }

    void malformedPayload()
    {
        const QString good = scramblePassword(QStringLiteral("abcdef"));
        // A payload of a length not a multiple of 3, or none at all, reads as an empty password.
        QCOMPARE(unscramblePassword(good.left(good.size() - 1)), QString());
        // Keeping just the first 39 digits leaves the head with no payload.
        QCOMPARE(unscramblePassword(good.left(39)), QString());
        // A group that is not a number makes the text unreadable.
        QString broken = good;
        // Index 45 is in the third three-digit group of the payload, after the 39-digit head.
        broken[45] = QLatin1Char('x');
        QCOMPARE(unscramblePassword(broken), broken);
    }

    void headThatIsNotANumber()
    {
        const ScramblerKeys& keys = scramblerKeys();
        // Encrypts a three-byte head group with the keys from "cfg.ini" so that it decodes to
        // "1x3" instead of a number.
        const QString head1 = bytesToDigits(encryptBytes("1x3", keys.startKey, keys.multKey, keys.addKey));
        const QString good = scramblePassword(QStringLiteral("abcdef"));
        // Replaces the first nine digits, three groups, of a valid text with that group.
        const QString broken = head1 + good.mid(9);
        QCOMPARE(unscramblePassword(broken), broken);
    }

    void digitRoutines()
    {
        QCOMPARE(zeroPadded(5, 3), QStringLiteral("005"));
        // zeroPadded only pads; a longer number keeps all its digits.
        QCOMPARE(zeroPadded(123456, 5), QStringLiteral("123456"));
        QCOMPARE(bytesToDigits(QByteArray("\x00\x07\xff", 3)), QStringLiteral("000007255"));
        QCOMPARE(digitsToBytes(QStringLiteral("000007255")), QByteArray("\x00\x07\xff", 3));
        // Groups above 255 are still taken: 256 gives 0x00 and 999 gives 0xE7, since 999 − 3 × 256
        // = 231.
        QCOMPARE(digitsToBytes(QStringLiteral("256999")), QByteArray("\x00\xe7", 2));
        // Four digits are not a whole number of groups, so the result is empty rather than an
        // error.
        QCOMPARE(digitsToBytes(QStringLiteral("1234")), QByteArray());
        QVERIFY_THROWS_EXCEPTION(CorvaneError, digitsToBytes(QStringLiteral("12a")));
        // A sign counts as a non-digit, just like a letter.
        QVERIFY_THROWS_EXCEPTION(CorvaneError, digitsToBytes(QStringLiteral("+12")));
    }
};

QTEST_GUILESS_MAIN(TestScrambler)
#include "tst_scrambler.moc"
