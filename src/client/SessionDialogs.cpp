#include "client/SessionDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

#include <utility>

namespace {

constexpr char outlivesSessionsProperty[] = "corvaneOutlivesSessions";

} // namespace

SessionDialogs::SessionDialogs(QObject* parent) : QObject(parent)
{
    // Every dialog of the program passes here as it is shown, whoever opens it.
    QCoreApplication::instance()->installEventFilter(this);
}

SessionDialogs::~SessionDialogs() = default;

void SessionDialogs::sessionBegan()
{
    m_dialogs.clear();
    m_phase = Phase::InSession;
}

void SessionDialogs::sessionEnded()
{
    m_phase = Phase::Ending;
    // A pop-up menu runs a loop of its own that would hold up the way back to the login window.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    const QList<QPointer<QDialog>> dialogs = std::exchange(m_dialogs, {});
    for (auto dialog = dialogs.crbegin(); dialog != dialogs.crend(); ++dialog) {
        // done(), not reject(): some dialogs refuse to be rejected, so that their user cannot leave them.
        if (*dialog && (*dialog)->isVisible())
            (*dialog)->done(QDialog::Rejected);
    }
}

void SessionDialogs::outlivesSessions(QDialog* dialog)
{
    dialog->setProperty(outlivesSessionsProperty, true);
}

void SessionDialogs::loginBegins()
{
    m_dialogs.clear();
    m_phase = Phase::BetweenSessions;
}

bool SessionDialogs::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || m_phase == Phase::BetweenSessions)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || dialog->property(outlivesSessionsProperty).toBool())
        return false;
    if (m_phase == Phase::InSession) {
        m_dialogs.removeAll(nullptr);
        if (!m_dialogs.contains(dialog))
            m_dialogs.append(dialog);
        return false;
    }
    // Opened by the ended session's code on its way out. A modal dialog starts its loop after it is shown,
    // so it is closed from that loop.
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->done(QDialog::Rejected); }, Qt::QueuedConnection);
    return false;
}
