/*
 * Sets the application-wide window icon and style sheet from built-in resources, and builds icons
 * from PNG resource files.
 */
#include "client/Skin.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>

void applyClientSkin(QApplication& app)
{
    QGuiApplication::setWindowIcon(builtInIcon({QStringLiteral(":/icons/corvane.png")}));
    QFile styleSheet(QStringLiteral(":/style/corvane.qss"));
    // A style sheet that cannot be opened leaves the application's style unchanged.
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
}

QIcon builtInIcon(const QStringList& pngFiles)
{
    QIcon icon;
    for (const QString& file : pngFiles) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage picture = reader.read();
        // A file that fails to decode is skipped, so the icon may have fewer sizes, or none.
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}
