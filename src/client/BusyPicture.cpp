#include "client/BusyPicture.h"

#include <QLabel>
#include <QMovie>

#include <mutex>

// The picture lives in the resources library; a static library's resources must be named once.
static void initBusyResource()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(busy); });
}

void showBusyPicture(QLabel* label)
{
    initBusyResource();
    auto* movie = new QMovie(QStringLiteral(":/busy.gif"), QByteArray(), label);
    label->setMovie(movie);
    movie->start();
}
