#pragma once

#include <kelto_core/serial_ports.hpp>

#include "launcher.hpp"
#include "process_exit.hpp"

namespace quorvell {

// The platform facilities the application works through. `main` wires the
// real ones; tests put a simulated instrument in their place.
struct Platform {
    Launcher& launcher;
    ProcessExit& process_exit;
    kelto_core::SerialPorts& serial;
};

}  // namespace quorvell
