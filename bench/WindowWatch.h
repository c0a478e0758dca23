#pragma once

// Watches an X display from outside the programs that draw on it: when a top-level window is mapped (with no
// window manager, that is when it is shown and exposed), and when the first picture is drawn into it (the DAMAGE
// extension's first report on it). The programs measured are neither changed nor asked: the display says it.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

struct xcb_connection_t;

class WindowWatch
{
public:
    WindowWatch() = default;
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Connects to the display and starts watching its root window; false when it cannot, or when the display has
    // no DAMAGE extension.
    bool open(const QString& display);
    // Forgets the windows seen so far: the next top-level window mapped is the one waited for.
    void reset();
    // Waits up to timeoutMs for the display to report, and reads what it has reported.
    void wait(int timeoutMs);
    // When the window was mapped and when its first picture was drawn, in nanoseconds of now()'s clock, once seen.
    std::optional<qint64> mappedAtNs() const { return m_mappedAtNs; }
    std::optional<qint64> drawnAtNs() const { return m_drawnAtNs; }
    // CLOCK_MONOTONIC in nanoseconds.
    static qint64 now();

private:
    void read();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_damageFirstEvent = 0;
    // Every top-level window is watched for drawing from its creation on, so that no picture drawn right after
    // its mapping is missed: window -> damage.
    std::map<uint32_t, uint32_t> m_damages;
    uint32_t m_window = 0;
    std::optional<qint64> m_mappedAtNs;
    std::optional<qint64> m_drawnAtNs;
};
