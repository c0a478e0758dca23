#pragma once

// The client's own events, by their message numbers.

#include "service/VmListRefresher.h"

#include <QEvent>

namespace ClientEvent {
inline constexpr int SessionOut = 1357;    // the session timed out
inline constexpr int LoadLoginInfo = 1398; // a saved login is to be filled into the login window
inline constexpr int RefreshVmList = 2058; // a VM-list fetch has ended: the main window merges its result
inline constexpr int UpdateUi = 5121;      // numbered but neither sent nor handled
} // namespace ClientEvent
static_assert(ClientEvent::SessionOut > QEvent::User && ClientEvent::UpdateUi < QEvent::MaxUser);

// Hands a fetch's result to the main window. Sent, not posted: the merge has run when the sender goes on.
class RefreshVmListEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::Type(ClientEvent::RefreshVmList);

    explicit RefreshVmListEvent(RefreshResult result) : QEvent(eventType), m_result(std::move(result)) {}
    const RefreshResult& result() const { return m_result; }

private:
    RefreshResult m_result;
};
