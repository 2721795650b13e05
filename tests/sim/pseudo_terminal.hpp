#pragma once

#include <string>

namespace quorvell::sim {

// A pseudo-terminal pair: the simulated device holds the controlling end,
// a client opens `path()` as it would a serial port. The far end starts in
// raw mode and stays open here too, so the controlling end keeps working
// while no client has the port open.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }
    int controller() const { return controller_; }

    // Closes both ends: a client's next read or write fails as on an
    // unplugged device.
    void hang_up();

private:
    int controller_ = -1;
    int far_end_ = -1;
    std::string path_;
};

}  // namespace quorvell::sim
