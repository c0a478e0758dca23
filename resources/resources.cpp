/*
 * Registers the corvane and busy resources compiled into this static library.
 */
#include "CorvaneResources.h"

#include <QtCore/qglobal.h>

void initCorvaneResources()
{
    Q_INIT_RESOURCE(corvane);
    Q_INIT_RESOURCE(busy);
}
