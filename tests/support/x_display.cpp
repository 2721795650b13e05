#include "support/x_display.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/child_process.hpp"

namespace quorvell::testing {
namespace {

Window find_window(Display* display, Window from, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, from, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match) return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children) XFree(children);
    return found;
}

struct DisplayConnection {
    Display* display;
    explicit DisplayConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~DisplayConnection() {
        if (display) XCloseDisplay(display);
    }
};

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Pick a display number unlikely to be taken, and wait for the server's socket.
    for (int n = 90 + (getpid() % 400); n < 900 && name_.empty(); n += 7) {
        std::string candidate = ":" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(lock.c_str(), F_OK) == 0) continue;
        server_ = std::make_unique<ChildProcess>(
            "/usr/bin/Xvfb", std::vector<std::string>{candidate, "-nolisten", "tcp", "-screen", "0", "800x600x24"},
            std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}});
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        bool up = eventually(
            [&] {
                DisplayConnection c(candidate);
                return c.display != nullptr;
            },
            std::chrono::seconds(10));
        if (up) name_ = candidate;
        else server_.reset();
    }
}

VirtualDisplay::~VirtualDisplay() = default;

bool VirtualDisplay::has_visible_window(const std::string& title) const {
    DisplayConnection c(name_);
    if (!c.display) return false;
    Window w = find_window(c.display, DefaultRootWindow(c.display), title);
    if (!w) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(c.display, w, &attributes) && attributes.map_state == IsViewable;
}

bool VirtualDisplay::close_window(const std::string& title) const {
    DisplayConnection c(name_);
    if (!c.display) return false;
    Window w = find_window(c.display, DefaultRootWindow(c.display), title);
    if (!w) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(c.display, w, False, NoEventMask, &event);
    XFlush(c.display);
    return true;
}

}  // namespace quorvell::testing
