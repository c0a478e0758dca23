// Pictures of the waiting dialogs that the other windows open.
#include "WindowShots.h"

#include "client/ServiceCallDialog.h"
#include "public/Session.h"

CORVANE_WINDOW_SHOT("service-call-dialog")
{
    return new ServiceCallDialog(Session(), {.waitingText = QStringLiteral("登录中..."), .canCancel = true});
}
