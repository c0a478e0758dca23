// The one rule of trimmed and blank texts that the client, the dialler and the upgrader share: only the
// characters of code 32 or lower count as blanks; other white space is text.

#include "platform/Text.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestText : public QObject
{
    Q_OBJECT

private slots:
    void trimmedAndBlank_data();
    void trimmedAndBlank();
};

void TestText::trimmedAndBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << QString() << true;
    QTest::newRow("blanks and line ends") << u" \t\r\n "_s << QString() << true;
    QTest::newRow("control characters") << u"\x01\x1f v6.0 \x7f"_s << u"v6.0 \x7f"_s << false;
    QTest::newRow("inner blanks stay") << u"  a b  "_s << u"a b"_s << false;
    QTest::newRow("no-break space is text") << u"\u00a06.0.17\u00a0"_s << u"\u00a06.0.17\u00a0"_s << false;
    QTest::newRow("ideographic space is text") << u"\u3000"_s << u"\u3000"_s << false;
}

void TestText::trimmedAndBlank()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QFETCH(bool, blank);
    QCOMPARE(platform::trimmedText(text), trimmed);
    QCOMPARE(platform::isBlank(text), blank);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_Text.moc"
