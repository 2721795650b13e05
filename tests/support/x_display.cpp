#include "support/x_display.hpp"

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>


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

// Windows come and go while the tree is walked (the program makes and drops
// some as it starts), and Xlib's default answer to a request about a window
// that is gone is to end the process: the test's, leaving its X server and
// the program behind. Such a request simply fails here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayConnection {
    Display* display;
    XErrorHandler previous;
    explicit DisplayConnection(const std::string& name)
        : display(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(ignore_x_error)) {}
    ~DisplayConnection() {
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Two servers started at the same moment can both claim the same free
    // display, and the loser exits: try again until ours is the one alive.
    for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
        std::string number = start_server();
        if (number.empty()) continue;
        struct timespec settle {0, 200'000'000};
        nanosleep(&settle, nullptr);
        if (waitpid(server_pid_, nullptr, WNOHANG) == 0) name_ = ":" + number;
        else server_pid_ = -1;
    }
}

// Starts Xvfb on a display it picks itself; it writes the number to the pipe
// once it accepts connections. Empty when it did not. Without -noreset the
// server starts afresh whenever its last client leaves, as each of our short
// looks at it does, and a client that connects in that moment (the program,
// starting) is turned away.
std::string VirtualDisplay::start_server() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string program = "/usr/bin/Xvfb";
    std::vector<std::string> words{program, "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    if (posix_spawn(&server_pid_, program.c_str(), &actions, nullptr, argv.data(), envp) != 0) server_pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd wait_for{fds[0], POLLIN, 0};
    while (server_pid_ > 0 && poll(&wait_for, 1, 10'000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    return number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_pid_ > 0) {
        kill(server_pid_, SIGTERM);
        waitpid(server_pid_, nullptr, 0);
    }
}

void VirtualDisplay::kill_server() {
    if (server_pid_ <= 0) return;
    kill(server_pid_, SIGKILL);
    waitpid(server_pid_, nullptr, 0);
    server_pid_ = -1;
}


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

bool VirtualDisplay::click(const std::string& title, int x, int y) const {
    DisplayConnection c(name_);
    if (!c.display) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c.display, &event_base, &error_base, &major, &minor)) return false;
    Window w = find_window(c.display, DefaultRootWindow(c.display), title);
    if (!w) return false;
    int root_x = 0, root_y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(c.display, w, DefaultRootWindow(c.display), x, y, &root_x, &root_y, &child))
        return false;
    XTestFakeMotionEvent(c.display, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(c.display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(c.display, Button1, False, CurrentTime);
    XSync(c.display, False);
    return true;
}

}  // namespace quorvell::testing
