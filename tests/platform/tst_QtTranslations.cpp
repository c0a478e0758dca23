#include "platform/QtTranslations.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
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
    void networkErrors_data();
    void networkErrors();
    void textBoxContextMenu();
};

void TestQtTranslations::initTestCase()
{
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
    QVERIFY(box.button(button));
    QCOMPARE(box.button(button)->text(), text);
}

void TestQtTranslations::networkErrors_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("text");

    QTest::newRow("nobody listens") << QByteArray() << false << QStringLiteral("连接被拒绝");
    QTest::newRow("cancelled") << QByteArray() << true << QStringLiteral("操作被取消");
    // The version check shows this one when the web server fails; Qt leaves it in English.
    QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                                "Connection: close\r\n\r\n")
                                  << false << QStringLiteral("传输 %1 时出错 - 服务器已回复：Internal Server Error");
}

void TestQtTranslations::networkErrors()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, cancelled);
    QFETCH(QString, text);

    // A loopback server that answers every request with the row's answer, or a port that was free a moment ago.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    if (answer.isEmpty()) {
        server.close();
    } else {
        connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                socket->readAll();
                socket->write(answer);
                socket->disconnectFromHost();
            });
        });
    }

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    if (cancelled)
        reply->abort();
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(platform::networkErrorText(*reply), text.arg(url.toString()));
}

void TestQtTranslations::textBoxContextMenu()
{
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                                 QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                 QStringLiteral("全选")}));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_QtTranslations.moc"
