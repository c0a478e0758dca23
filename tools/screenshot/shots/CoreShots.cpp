// Pictures of the waiting dialogs that the other windows open.
#include "WindowShots.h"

#include "service/ServiceCallDialog.h"

CORVANE_WINDOW_SHOT("service-call-dialog")
{
    auto* dialog = new ServiceCallDialog;
    dialog->setCaption(QStringLiteral("登录中..."));
    dialog->setCancelVisible(true);
    return dialog;
}
