/*
 * Fills in the window for start-up: the carried version, the callbacks with the update timings,
 * and the version check on a detached thread.
 */
#include "window_wiring.hpp"

#include <string>

#include "fatal_error_handler.hpp"
#include "version.hpp"
#include "window_callbacks.hpp"

namespace quorvell {

void wire_window(ui::MainWindow& window, UiHandle handle, Platform& platform, const ProgramTimings& timings) {
    window.set_new_version(std::string(UPDATER_VERSION));
    install_window_callbacks(window, handle, platform, timings.update);
    // Comes last, because the handle is moved here after the callbacks have taken their copies.
    fatal_error_handler::spawn_detached([handle = std::move(handle), &platform, timings]() mutable {
        check_version(std::move(handle), platform, timings.version_poll_interval, timings.version_reply_limit);
    });
}

}  // namespace quorvell
