/*
 * Checks that once platform::loadQtTranslations() has succeeded in initTestCase, texts that Qt's
 * own widgets build show up in Chinese. Two cases are covered: the standard buttons of a message
 * box, and the items of a line edit's standard context menu. The other tests depend on that load
 * having run first.
 */
#include "platform/QtTranslations.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

// Qt's own texts, as the programs show them once the translations are loaded.
class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void messageBoxButtons_data();
    void messageBoxButtons();
    void textBoxContextMenu();
};

void TestQtTranslations::initTestCase()
{
    // Qt stops the whole run if initTestCase fails, so no test below runs against untranslated
    // texts.
    QVERIFY(platform::loadQtTranslations());
}

void TestQtTranslations::messageBoxButtons_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<QString>("text");

    QTest::newRow("Yes") << QMessageBox::Yes << QStringLiteral("是(&Y)");
    QTest::newRow("No") << QMessageBox::No << QStringLiteral("否(&N)");
    QTest::newRow("OK") << QMessageBox::Ok << QStringLiteral("确定");
    QTest::newRow("Cancel") << QMessageBox::Cancel << QStringLiteral("取消");
}

void TestQtTranslations::messageBoxButtons()
{
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(QString, text);

    QMessageBox box;
    box.setStandardButtons(button);
    // Checked before the text comparison, so a missing button fails the test instead of
    // dereferencing a null pointer.
    QVERIFY(box.button(button));
    QCOMPARE(box.button(button)->text(), text);
}

void TestQtTranslations::textBoxContextMenu()
{
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // Separators have no text and are skipped. Only the part before the first tab is kept,
        // because Qt puts a shortcut after the tab. The label alone is compared.
        if (!action->isSeparator())
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                                 QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                 QStringLiteral("全选")}));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_QtTranslations.moc"
