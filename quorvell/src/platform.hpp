#pragma once

#include <kelto_core/drive_list.hpp>
#include <kelto_core/midi_ports.hpp>
#include <kelto_core/serial_ports.hpp>

#include "launcher.hpp"
#include "process_exit.hpp"

namespace quorvell {

// The platform facilities the application works through. `main` wires the
// real ones; tests put a simulated instrument in their place.
struct Platform {
    kelto_core::MidiPorts& midi;
    Launcher& launcher;
    ProcessExit& process_exit;
    kelto_core::DriveList& drives;
    kelto_core::SerialPorts& serial;
};

}  // namespace quorvell
