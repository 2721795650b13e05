#pragma once

#include <string>

namespace quorvell::testing {

// A private Xvfb server for one test, so a real window can be shown and closed.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    // ":N", or empty when Xvfb could not be started.
    const std::string& name() const { return name_; }

    // Whether a mapped top-level window with this title exists.
    bool has_visible_window(const std::string& title) const;
    // Asks the window to close as the close box would (WM_DELETE_WINDOW).
    bool close_window(const std::string& title) const;
    // A left click at (x, y) in the window's own coordinates, made by the
    // server's input-faking extension, so the program sees a real click.
    bool click(const std::string& title, int x, int y) const;
    // Ends the server at once, as a crash would: its clients lose their
    // connection in the middle of whatever they are doing.
    void kill_server();

private:
    std::string start_server();

    int server_pid_ = -1;
    std::string name_;
};

}  // namespace quorvell::testing
