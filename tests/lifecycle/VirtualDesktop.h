#pragma once
#include <string>
#include <sys/types.h>

// A virtual display (Xvfb) with a real window manager (openbox) on it, for tests that quit
// applications through their windows. While it lives, DISPLAY names it in this process, so
// everything started from the test reaches it; the previous value is restored at the end.
class VirtualDesktop {
public:
    VirtualDesktop();
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // True once the display answers and the window manager has announced itself on it.
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }

private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    bool ready_ = false;
};
