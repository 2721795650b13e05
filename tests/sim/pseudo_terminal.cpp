/*
 * Opens a raw-mode pseudo-terminal pair and records the far end's name; both ends are closed
 * together on hang-up or destruction.
 */
#include "sim/pseudo_terminal.hpp"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvell::sim {

PseudoTerminal::PseudoTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&controller_, &far_end_, name, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    path_ = name;
}

PseudoTerminal::~PseudoTerminal() { hang_up(); }

void PseudoTerminal::hang_up() {
    if (controller_ >= 0) ::close(controller_);
    if (far_end_ >= 0) ::close(far_end_);
    // With both set to -1, a later hang_up, such as the destructor's after an injected disconnect,
    // does nothing.
    controller_ = far_end_ = -1;
}

}  // namespace quorvell::sim
