// The updater as `main` wires it, with the real process exit and a real log
// file, against the simulated instrument: brings the window to the state
// named on the command line, then raises exit-clicked as the Exit button
// does. window_exit_test runs it and watches how the process ends.
//
//   exit_child LOG_FILE ready|error|done
//
// Exit status 0 comes from the exit handler; anything else from here: 2 bad
// arguments, 3 Exit returned, 4 the state was not reached in time.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QQuickWindow>

#include <kelto_core/log.hpp>

#include "fatal_error_handler.hpp"
#include "launcher.hpp"
#include "log_file.hpp"
#include "main_window.hpp"
#include "platform.hpp"
#include "process_exit.hpp"
#include "sim/instrument_identity.hpp"
#include "sim/simulated_instrument.hpp"
#include "support/event_pump.hpp"
#include "support/fast_timings.hpp"
#include "ui_handle.hpp"
#include "window_wiring.hpp"

namespace {

using namespace quorvell;

constexpr std::string_view CHILD_MODULE = "exit_child";

bool pump_until(const std::function<bool()>& done) {
    return testing::pump_events_until(done, std::chrono::seconds(60));
}

bool log_mentions(const std::filesystem::path& log, const std::string& text) {
    std::ifstream in(log);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::filesystem::path log = argv[1];
    const std::string wanted = argv[2];
    if (wanted != "ready" && wanted != "error" && wanted != "done") return 2;

    fatal_error_handler::install();
    start_file_logger(log);

    // In "error" the USB board's loader drive never shows; in "done" the
    // instrument already runs the carried USB firmware, which keeps it short.
    sim::SimulatedInstrument::Options options;
    if (wanted == "error") options.passes_until_drive = 1000;
    if (wanted == "done") options.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH;
    sim::SimulatedInstrument instrument(options);

    auto created = ui::MainWindow::create();
    if (!created) return 4;
    std::shared_ptr<ui::MainWindow> window = std::move(created).value();
    window->quick_window()->show();
    UiHandle handle(window);

    SystemLauncher launcher;
    SystemProcessExit process_exit;
    Platform platform{instrument.midi, launcher, process_exit, instrument.drive, instrument.serial_ports()};
    wire_window(*window, handle, platform, testing::FAST_PROGRAM_TIMINGS);
    if (!pump_until([&] { return !window->connecting(); })) return 4;

    // The update thread has ended before Exit, so no record is being written as the process goes.
    if (wanted == "error") {
        window->raise_start_clicked();
        if (!pump_until([&] {
                return window->state() == ui::UpdateState::Error && log_mentions(log, "stopped on a fatal error");
            }))
            return 4;
    } else if (wanted == "done") {
        window->raise_start_clicked();
        if (!pump_until([&] {
                return window->state() == ui::UpdateState::Done && instrument.midi.open_inputs() == 0 &&
                       instrument.midi.open_outputs() == 0;
            }))
            return 4;
    }

    kelto_core::log::info(CHILD_MODULE, "Pressing Exit");
    window->raise_exit_clicked();
    kelto_core::log::info(CHILD_MODULE, "Exit returned");
    return 3;
}
