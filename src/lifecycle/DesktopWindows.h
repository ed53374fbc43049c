#pragma once
#include <cstddef>
#include <cstdint>

// The top-level windows of the desktop, reached over X11 the way a window manager's close button
// reaches them: a program asked this way can still ask about unsaved documents, or refuse.
namespace DesktopWindows {

// True when applications are asked to quit through their windows: an X11 display is reachable and
// the session is not a Wayland session. Otherwise an application gets a termination request.
bool closesWindows();

struct CloseRequest {
    std::size_t windows = 0; // top-level windows the process has on this display
    std::size_t asked = 0;   // of those, the ones asked to close
};

// Asks each top-level window of process `pid` on this machine (found by _NET_WM_PID) to close, as
// its close button would: through the window manager's _NET_CLOSE_WINDOW, or directly with
// WM_DELETE_WINDOW when no window manager offers that. Dialogs (windows transient for another) and
// windows that do not accept WM_DELETE_WINDOW are left alone. Nothing is found without a display.
CloseRequest requestClose(std::int32_t pid);

} // namespace DesktopWindows
