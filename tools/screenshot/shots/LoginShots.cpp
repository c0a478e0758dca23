// Pictures of the login windows in their usual states.

#include "WindowShots.h"

#include "client/DialDialog.h"
#include "client/DialErrorDialog.h"
#include "client/LoginWindow.h"
#include "client/PortProbeDialog.h"
#include "client/VersionCheckDialog.h"
#include "public/ClientState.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

CORVANE_WINDOW_SHOT("login-window")
{
    // The organisation's name comes from its branding file at start-up, which the picture tool skips.
    if (branding().fullCorpName.isEmpty())
        branding().fullCorpName = u"Velmar信息技术有限公司"_s;
    auto* window = new LoginWindow;
    window->findChild<QComboBox*>(u"cbbServers"_s)->setEditText(u"desktop.example.cn:8080"_s);
    window->findChild<QLineEdit*>(u"edtUser"_s)->setText(u"zhangsan"_s);
    window->findChild<QLineEdit*>(u"edtPasswd"_s)->setText(u"secret"_s);
    window->findChild<QPushButton*>(u"btnExit"_s)->setText(u"退出"_s);
    return window;
}

// While the check waits: a local server that takes the request and never answers.
CORVANE_WINDOW_SHOT("version-check-dialog")
{
    auto* silent = new QTcpServer;
    silent->listen(QHostAddress::LocalHost);
    auto* dialog =
        new VersionCheckDialog(nullptr, u"127.0.0.1:%1"_s.arg(silent->serverPort()), u"6.0.16.915"_s, QString());
    silent->setParent(dialog);
    return dialog;
}

// A failed check: a local server that answers every request with a server error.
CORVANE_WINDOW_SHOT("version-check-dialog-failed")
{
    auto* failing = new QTcpServer;
    failing->listen(QHostAddress::LocalHost);
    QObject::connect(failing, &QTcpServer::newConnection, failing, [failing] {
        while (QTcpSocket* socket = failing->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    auto* dialog =
        new VersionCheckDialog(nullptr, u"127.0.0.1:%1"_s.arg(failing->serverPort()), u"6.0.16.915"_s, QString());
    failing->setParent(dialog);
    return dialog;
}

// The probe of a local port that answers, as it starts (the countdown stands in the window title).
CORVANE_WINDOW_SHOT("port-probe-dialog")
{
    auto* listening = new QTcpServer;
    listening->listen(QHostAddress::LocalHost);
    auto* dialog = new PortProbeDialog(u"127.0.0.1"_s, QString::number(listening->serverPort()), 5);
    listening->setParent(dialog);
    return dialog;
}

// No dialler is named, so nothing is started; the old result is looked for in the picture's own home.
CORVANE_WINDOW_SHOT("dial-dialog")
{
    qputenv("CORVANE_TUNNEL_DIR", qgetenv("XDG_DATA_HOME"));
    auto* dialog = new DialDialog(DialWorker(QString(), QString()));
    dialog->findChild<QLabel*>(u"Label1"_s)->setText(u"外网连接中 (3)..."_s);
    return dialog;
}

CORVANE_WINDOW_SHOT("dial-error-dialog")
{
    auto* dialog = new DialErrorDialog;
    dialog->setMessage(u"外网无法连通，不能使用外网连接！\n（请确保以管理员身份运行程序）\n用户或密码设置错误！"_s);
    return dialog;
}
