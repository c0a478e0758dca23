// Pictures of the waiting dialogs that the other windows open.
#include "WindowShots.h"

#include "client/ServiceCallDialog.h"
#include "public/Session.h"

CORVANE_WINDOW_SHOT("service-call-dialog")
{
    auto* dialog = new ServiceCallDialog(Session());
    dialog->setCaption(QStringLiteral("登录中..."));
    dialog->setCancelVisible(true);
    return dialog;
}
