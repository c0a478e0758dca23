/*
 * Watches an X display through xcb for a program's first top-level window and its first drawing.
 * open() asks the DAMAGE extension for its version and selects substructure events on the root
 * window. read() drains queued events. Each top-level window that is not override-redirect gets a
 * damage object when it is created. The first such window mapped after reset() becomes the watched
 * one, and its first DamageNotify stamps the draw time. reset() destroys the damage objects and
 * clears that state, and wait() polls the connection's socket before reading.
 */
#include "WindowWatch.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/uio.h>
#include <time.h>

namespace {

// The DAMAGE extension's requests, events and report level, as its protocol defines them.
constexpr uint8_t damageQueryVersion = 0;
constexpr uint8_t damageCreate = 1;
constexpr uint8_t damageDestroy = 2;
constexpr uint8_t damageNotify = 0;
constexpr uint8_t reportNonEmpty = 3;

xcb_extension_t damageExtension = {"DAMAGE", 0};

// Sends one request of the DAMAGE extension: body is the request after its 4-byte header.
unsigned sendDamageRequest(xcb_connection_t* c, uint8_t minor, const void* body, size_t size, bool hasReply)
{
    // xcb fills in the major opcode and the length.
    struct
    {
        uint8_t major;
        uint8_t minor;
        uint16_t length;
        uint8_t body[12];
    } request{};
    request.minor = minor;
    std::memcpy(request.body, body, size);
    // xcb_send_request writes its own header parts into the two entries before the vector it is
    // given, so the request starts at index 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = 4 + size;
    parts[3].iov_base = nullptr;
    // This pads the request to a multiple of 4 bytes. For example, 4 + 5 = 9 bytes would get 3
    // bytes of padding.
    parts[3].iov_len = -parts[2].iov_len & 3;
    const xcb_protocol_request_t info{2, &damageExtension, minor, uint8_t(hasReply ? 0 : 1)};
    // A reply request is sent checked, so its error comes back through xcb_wait_for_reply instead
    // of the event queue. The sequence number is returned.
    return xcb_send_request(c, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &info);
}

} // namespace

qint64 WindowWatch::now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

WindowWatch::~WindowWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool WindowWatch::open(const QString& display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &damageExtension);
    if (!damage || !damage->present)
        return false;
    // DamageNotify's event code is this base plus damageNotify.
    m_damageFirstEvent = damage->first_event;
    // The extension answers nothing before its version has been asked.
    const uint32_t version[2] = {1, 1};
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(
        m_connection, sendDamageRequest(m_connection, damageQueryVersion, version, sizeof version, true), &error);
    std::free(reply);
    if (error) {
        std::free(error);
        return false;
    }
    // Only the first screen's root window is watched.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Substructure notification on the root delivers the create, destroy and map events of its
    // children, which are the top-level windows.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    return true;
}

void WindowWatch::reset()
{
    // Queued events are handled first, so that damage objects created for windows already reported
    // are destroyed too.
    read();
    for (const auto& [window, damage] : m_damages)
        sendDamageRequest(m_connection, damageDestroy, &damage, sizeof damage, false);
    xcb_flush(m_connection);
    m_damages.clear();
    m_window = 0;
    m_mappedAtNs.reset();
    m_drawnAtNs.reset();
}

void WindowWatch::wait(int timeoutMs)
{
    if (!m_connection)
        return;
    pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    ::poll(&fd, 1, timeoutMs);
    read();
}

void WindowWatch::read()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The time is stamped when the event leaves the queue, not when the server sent it.
        const qint64 at = now();
        // The high bit marks events sent by a client, so it is masked off.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // A popup (override-redirect) is no program's window of its own.
            if (create->parent == m_root && !create->override_redirect) {
                const uint32_t damage = xcb_generate_id(m_connection);
                const struct
                {
                    uint32_t damage;
                    uint32_t drawable;
                    uint8_t level;
                    uint8_t pad[3];
                } request{damage, create->window, reportNonEmpty, {}};
                sendDamageRequest(m_connection, damageCreate, &request, sizeof request, false);
                xcb_flush(m_connection);
                m_damages[create->window] = damage;
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            // The server lets go of a window's damage with the window.
            m_damages.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        } else if (type == XCB_MAP_NOTIFY && !m_window) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Only windows tracked since their creation count, so a window created before reset()
            // is never taken.
            if (map->event == m_root && m_damages.contains(map->window)) {
                m_window = map->window;
                m_mappedAtNs = at;
            }
        } else if (type == uint8_t(m_damageFirstEvent + damageNotify) && m_window && !m_drawnAtNs) {
            // DamageNotify: level, then the drawable at byte 4.
            uint32_t drawable = 0;
            // memcpy avoids a misaligned read.
            std::memcpy(&drawable, reinterpret_cast<const char*>(event) + 4, sizeof drawable);
            if (drawable == m_window)
                m_drawnAtNs = at;
        }
        std::free(event);
    }
}
