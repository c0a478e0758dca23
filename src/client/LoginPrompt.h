#pragma once

// How the main window asks for a login: what it tells the login window each time, and what comes back.

#include "public/Session.h"

#include <functional>
#include <optional>

struct LoginRequest
{
    // The user is back because the VM list could not be refreshed: the window says "无法连接到服务器！".
    bool unreachableNotice = false;
    // The user is back after a session: the start-up automation does not run.
    bool switchingUser = false;
};

struct LoginOutcome
{
    // The session of a successful login, else none.
    std::optional<Session> session;
    // The user left the program, or handed it to the upgrader, rather than only closing the window.
    bool exitRequested = false;
};

// Shows the login window modally and returns when it has closed.
using LoginPrompt = std::function<LoginOutcome(const LoginRequest& request)>;
