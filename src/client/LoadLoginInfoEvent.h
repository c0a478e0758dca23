#pragma once

// Hands a saved login to the login window, which fills its fields from it. Sent (not posted), so the
// window has copied the fields before the sender goes on.

#include "client/ClientEvents.h"
#include "public/LoginHistory.h"

#include <QEvent>

class LoadLoginInfoEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::Type(ClientEvent::LoadLoginInfo);

    explicit LoadLoginInfoEvent(const ServerLogin& login) : QEvent(eventType), m_login(login) {}
    const ServerLogin& login() const { return m_login; }

private:
    ServerLogin m_login;
};
