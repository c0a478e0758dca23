#include "CorvaneResources.h"
#include "client/Skin.h"

#include <QApplication>
#include <QIcon>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<QSize>)

// The client's own pictures are read as PNG without probing their format: a picture that is missing or
// no PNG leaves the icon without it, so every picture the windows show must come through.
class TestSkin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initCorvaneResources(); }
    void builtInPictures_data();
    void builtInPictures();
    void windowIcon();
};

void TestSkin::builtInPictures_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QSize>>("sizes");

    QTest::newRow("window icon") << QStringList{u":/icons/corvane.png"_s} << QList<QSize>{{64, 64}};
    QTest::newRow("VPN settings picture")
        << QStringList{u":/icons/settings-16.png"_s, u":/icons/settings-32.png"_s} << QList<QSize>{{16, 16}, {32, 32}};
    QTest::newRow("a missing picture is left out")
        << QStringList{u":/icons/settings-16.png"_s, u":/icons/none.png"_s} << QList<QSize>{{16, 16}};
    QTest::newRow("a file that is no PNG is left out") << QStringList{u":/style/corvane.qss"_s} << QList<QSize>{};
}

void TestSkin::builtInPictures()
{
    QFETCH(QStringList, files);
    QFETCH(QList<QSize>, sizes);

    const QIcon icon = builtInIcon(files);
    QCOMPARE(icon.availableSizes(), sizes);
    QCOMPARE(icon.isNull(), sizes.isEmpty());
}

void TestSkin::windowIcon()
{
    applyClientSkin(*qApp);
    QCOMPARE(QGuiApplication::windowIcon().availableSizes(), QList<QSize>{QSize(64, 64)});
    QVERIFY(!qApp->styleSheet().isEmpty());
}

QTEST_MAIN(TestSkin)
#include "tst_Skin.moc"
