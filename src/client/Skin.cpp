#include "client/Skin.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

void applyClientSkin(QApplication& app)
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.png")));
    QFile styleSheet(QStringLiteral(":/style/corvane.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
}
