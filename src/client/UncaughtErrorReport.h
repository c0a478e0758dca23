#pragma once

// What happens to an error that no handler caught: a plain message box titled with the program's title,
// and the window it came from stays open. Every window's handler reaches it through guarded(), so an
// error never travels through Qt's event loop.

#include <exception>
#include <type_traits>
#include <utility>

class QString;

// Shows the error's message (a CorvaneError's own text, else what()).
void reportUncaughtError(const std::exception& error);
// For something thrown that is not a std::exception.
void reportUnknownError();

// Runs a handler and reports what it lets through.
template <typename Handler> void runGuarded(Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        reportUncaughtError(error);
    } catch (...) {
        reportUnknownError();
    }
}

// Calls the handler with all of the arguments when it takes them, else with none.
template <typename Handler, typename... Arguments>
void callWithArgumentsTaken(Handler& handler, Arguments&&... arguments)
{
    if constexpr (std::is_invocable_v<Handler&, Arguments...>)
        handler(std::forward<Arguments>(arguments)...);
    else
        handler();
}

// Wraps a slot (for connect()) so that what it throws is reported instead of leaving the slot. The
// handler takes all of the signal's arguments or none.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... arguments) mutable {
        runGuarded([&] { callWithArgumentsTaken(handler, std::forward<decltype(arguments)>(arguments)...); });
    };
}
