// The Korvanta 6 firmware updater: start-up, then the window until it closes.

#include <cstdio>
#include <cstdlib>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/libserialport_ports.hpp>
#include <kelto_core/log.hpp>
#include <kelto_core/system_drive_list.hpp>
#include <kelto_core/rtmidi_ports.hpp>

#include "fatal_error_handler.hpp"
#include "known_folders.hpp"
#include "log_file.hpp"
#include "main_window.hpp"
#include "platform.hpp"
#include "toolkit_messages.hpp"
#include "ui_handle.hpp"
#include "version.hpp"
#include "window_wiring.hpp"

namespace {

using namespace quorvell;

void run_program() {
    auto folders = find_known_folders();
    if (!folders) kelto_core::raise_fatal("The user's base folders could not be found");
    start_file_logger(log_file_path(folders->local_data));
    kelto_core::log::info(MODULE, "Firmware version {}", UPDATER_VERSION);
    log_toolkit_messages();

    auto created = ui::MainWindow::create();
    if (!created) kelto_core::raise_fatal("Failed to create the window: " + created.error().diagnostic());
    std::shared_ptr<ui::MainWindow> window = std::move(created).value();
    UiHandle handle(window);

    // The facilities live as long as the process: detached workers use them.
    static kelto_core::RtMidiPorts midi;
    static SystemLauncher launcher;
    static SystemProcessExit process_exit;
    static kelto_core::SystemDriveList drives;
    static kelto_core::LibserialportPorts serial_ports;
    static Platform platform{midi, launcher, process_exit, drives, serial_ports};
    wire_window(*window, std::move(handle), platform);

    if (auto ran = ui::MainWindow::run(window); !ran)
        kelto_core::raise_fatal("Failed to run the window: " + ran.error().diagnostic());
    window.reset();
}

}  // namespace

int main() {
    fatal_error_handler::install();
    fatal_error_handler::name_this_thread(std::string(fatal_error_handler::MAIN_THREAD));
    try {
        run_program();
    } catch (const kelto_core::FatalError& e) {
        fatal_error_handler::write_record(e);
        std::_Exit(101);
    } catch (const std::exception& e) {
        fatal_error_handler::write_record(
            kelto_core::FatalError(e.what(), "<unknown>", 0, kelto_core::current_backtrace()));
        std::_Exit(101);
    }
    // Detached workers may still be running; end without running static
    // destructors under their feet. Every record is already on disk.
    std::fflush(nullptr);
    std::_Exit(0);
}
