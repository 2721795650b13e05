#include "window_callbacks.hpp"

#include <string>

#include "fatal_error_handler.hpp"

namespace quorvell {

namespace {

// The handlers run on the UI thread, inside the toolkit's event handling,
// which no exception may cross. A fatal error there is one of the main
// thread: write its record and end the program as the main thread would.
template <class F>
void on_ui_thread(Platform& platform, F&& body) {
    try {
        body();
    } catch (const kelto_core::FatalError& e) {
        fatal_error_handler::write_record(e);
        platform.process_exit.exit(101);
    }
}

}  // namespace

void install_window_callbacks(ui::MainWindow& window, const UiHandle& handle, Platform& platform,
                              const UpdateTimings& timings) {
    window.on_start_clicked([handle, &platform, timings] {
        on_ui_thread(platform, [&] { on_start_clicked(handle, platform, timings); });
    });
    window.on_exit_clicked([handle, &platform] { on_exit_clicked(handle, platform); });
    window.on_website_clicked([&platform] { open_website(platform); });
    window.on_release_notes_clicked([&platform] { open_release_notes(platform); });
}

void on_start_clicked(const UiHandle& handle, Platform& platform, const UpdateTimings& timings) {
    auto window = handle.resolve();
    if (!window) return;
    auto state = window->state();
    if (state != ui::UpdateState::Ready && state != ui::UpdateState::Error) return;
    // Set before the thread exists, so a second press finds Updating and does nothing.
    window->set_state(ui::UpdateState::Updating);
    fatal_error_handler::spawn_detached(
        [copy = handle, &platform, timings]() mutable { run_update(std::move(copy), platform, timings); });
}

void on_exit_clicked(const UiHandle& handle, Platform& platform) {
    auto window = handle.resolve();
    if (!window || window->state() == ui::UpdateState::Updating) return;
    platform.process_exit.exit(0);
}

// A launcher failure (no browser, say) is not the user's problem here.
void open_website(Platform& platform) { (void)platform.launcher.open(std::string(WEBSITE_URL)); }

void open_release_notes(Platform& platform) {
    (void)platform.launcher.open(std::string(RELEASE_NOTES_URL));
}

}  // namespace quorvell
