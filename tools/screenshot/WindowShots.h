#pragma once

// Pictures of the client's windows in their usual state, for reviewers. Each window registers a maker
// that builds the window (filled as a user would see it) with CORVANE_WINDOW_SHOT; corvane-window-shot
// shows it offscreen and saves what it paints.

#include <QString>
#include <QWidget>

#include <functional>

namespace windowshots {

using Maker = std::function<QWidget*()>;

struct Registrar
{
    Registrar(const char* name, Maker maker);
};

} // namespace windowshots

#define CORVANE_SHOT_CONCAT2(a, b) a##b
#define CORVANE_SHOT_CONCAT(a, b) CORVANE_SHOT_CONCAT2(a, b)
// CORVANE_WINDOW_SHOT("name") { auto* w = new SomeWindow; ...; return w; }
#define CORVANE_WINDOW_SHOT(name)                                                                                      \
    static QWidget* CORVANE_SHOT_CONCAT(makeShot_, __LINE__)();                                                        \
    static const windowshots::Registrar CORVANE_SHOT_CONCAT(shotRegistrar_, __LINE__)(                                 \
        name, &CORVANE_SHOT_CONCAT(makeShot_, __LINE__));                                                              \
    static QWidget* CORVANE_SHOT_CONCAT(makeShot_, __LINE__)()
