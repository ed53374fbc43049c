/*
 * Finds the windows of one process over a short-lived XCB connection and sends a close message to
 * those that can take one. Both public functions open their own connection and drop it on return,
 * so no state is kept between calls. requestClose() resolves the atoms first, because the later
 * property reads and messages need them, then lists the windows, filters them by owner and by what
 * they accept, and uses one message form for the whole call. A failed X reply becomes an empty
 * value, so a window that vanishes before it is checked is not asked.
 */
#include "lifecycle/DesktopWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/utsname.h>
#include <vector>

namespace DesktopWindows {
namespace {

// xcb_connect() returns an object even when connecting failed, and that one must be given to
// xcb_disconnect() too, so early returns rely on this deleter.
struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB allocates replies with malloc and leaves freeing to the caller. A null reply stays null and
// is never passed to free.
template <typename Reply>
Owned<Reply> own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// Either variable is enough. DISPLAY can be set in a Wayland session as well, for X11 programs, so
// a reachable X display alone does not settle the question.
bool waylandSession()
{
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (session && std::string_view(session) == "wayland") || (wayland && *wayland);
}

// The root window's id means something only on this connection, so the two travel together.
struct Display {
    Connection connection;
    xcb_window_t root = XCB_NONE;
};

std::optional<Display> openDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::nullopt;
    int screenNumber = 0;
    Connection connection(xcb_connect(name, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    // The screen number comes from the display name: ":0.1" gives 1 and the iterator advances
    // once. With a single screen, rem is then 0 and no display is returned.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    return Display{std::move(connection), root};
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name)
{
    // The 0 asks the server to create an unknown name, so XCB_ATOM_NONE is left for a failed
    // request. Each call waits for a round trip.
    const auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property's 32-bit items; empty when it is missing or of another type.
std::vector<std::uint32_t> items(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                 xcb_atom_t type)
{
    // The length limit counts 32-bit units, so at most 65536 items are read and a longer property
    // is cut there.
    const auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1u << 16), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 12 bytes make three items.
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<std::string> text(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // Any type is accepted because text properties come in several encodings; 1024 units allow
    // 4096 bytes.
    const auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // Some clients store the terminating zero with the text, which would break the comparison with
    // the host name.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string hostName()
{
    utsname names {};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

// atoms() fills these by position and they share one type, so a changed order must be changed in
// both places; the compiler would not notice a swap.
struct Atoms {
    xcb_atom_t clientList, supported, closeWindow, pid, protocols, deleteWindow, clientMachine, transientFor;
};

Atoms atoms(xcb_connection_t* connection)
{
    return {atom(connection, "_NET_CLIENT_LIST"), atom(connection, "_NET_SUPPORTED"),
            atom(connection, "_NET_CLOSE_WINDOW"), atom(connection, "_NET_WM_PID"), atom(connection, "WM_PROTOCOLS"),
            atom(connection, "WM_DELETE_WINDOW"), atom(connection, "WM_CLIENT_MACHINE"),
            atom(connection, "WM_TRANSIENT_FOR")};
}

// The managed windows the window manager lists; without one, the mapped children of the root.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, xcb_window_t root, const Atoms& names)
{
    // An empty list is treated like a missing one and leads to the root's children.
    auto managed = items(connection, root, names.clientList, XCB_ATOM_WINDOW);
    if (!managed.empty())
        return managed;
    std::vector<xcb_window_t> mapped;
    const auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return mapped;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            mapped.push_back(children[i]);
    }
    return mapped;
}

// A window of another machine may carry the same process identifier.
bool ownedBy(xcb_connection_t* connection, xcb_window_t window, std::int32_t pid, const Atoms& names,
             const std::string& host)
{
    // A window without exactly one process identifier belongs to nobody here.
    const auto owner = items(connection, window, names.pid, XCB_ATOM_CARDINAL);
    if (owner.size() != 1 || static_cast<std::int32_t>(owner.front()) != pid)
        return false;
    const auto machine = text(connection, window, names.clientMachine);
    // A window that names no machine counts as local; otherwise the names must match exactly.
    return !machine || machine->empty() || *machine == host;
}

// A window without WM_DELETE_WINDOW has no way to be asked: a window manager would cut its
// connection instead, which ends the program without its questions. A dialog is left to its owner
// window: closing an open "save changes?" question would answer it with Cancel.
bool acceptsClose(xcb_connection_t* connection, xcb_window_t window, const Atoms& names)
{
    return items(connection, window, names.transientFor, XCB_ATOM_WINDOW).empty()
        && contains(items(connection, window, names.protocols, XCB_ATOM_ATOM), names.deleteWindow);
}

// `target` receives the event while `window` is the one it concerns; they differ when the request
// goes through the root. Unset data words stay zero.
void send(xcb_connection_t* connection, xcb_window_t target, xcb_window_t window, xcb_atom_t type,
          std::uint32_t first, std::uint32_t second, std::uint32_t mask)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    xcb_send_event(connection, 0, target, mask, reinterpret_cast<const char*>(&message));
}

// Source indication 2: the request comes on behalf of the user, as from a pager or task bar.
void askToClose(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, const Atoms& names,
                bool managerCloses)
{
    // The window manager listens on the root through the substructure masks. Sent directly, the
    // empty mask delivers the event to the client that created the window. The data words differ
    // too: time then source here, protocol then time below.
    if (managerCloses)
        send(connection, root, window, names.closeWindow, XCB_CURRENT_TIME, 2,
             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    else
        send(connection, window, window, names.protocols, names.deleteWindow, XCB_CURRENT_TIME, XCB_EVENT_MASK_NO_EVENT);
}

} // namespace

bool closesWindows()
{
    // The connection serves only as a test and closes with the temporary.
    return !waylandSession() && openDisplay().has_value();
}

CloseRequest requestClose(std::int32_t pid)
{
    CloseRequest request;
    if (pid <= 0)
        return request;
    auto display = openDisplay();
    if (!display)
        return request;
    xcb_connection_t* connection = display->connection.get();
    const Atoms names = atoms(connection);
    // Read once from the root, so all windows of this call are asked the same way.
    const bool managerCloses = contains(items(connection, display->root, names.supported, XCB_ATOM_ATOM), names.closeWindow);
    const std::string host = hostName();
    for (const xcb_window_t window : topLevelWindows(connection, display->root, names)) {
        if (!ownedBy(connection, window, pid, names, host))
            continue;
        // Counted before the check below: a main window that accepts closing plus its dialog give
        // windows 2 and asked 1.
        ++request.windows;
        if (!acceptsClose(connection, window, names))
            continue;
        askToClose(connection, display->root, window, names, managerCloses);
        ++request.asked;
    }
    // A round trip, so every request has reached the server before the connection closes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return request;
}

} // namespace DesktopWindows
