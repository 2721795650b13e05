/*
 * Carries window updates from any thread to the UI thread. Each setter logs where needed, wraps
 * its change in a closure and hands it to post_to_window, which posts it; on the UI thread the
 * change is applied only while the handle still resolves. UiHandle's progress methods forward
 * here, so library procedures report through the same path.
 */
#include "ui_bridge.hpp"

#include <optional>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/log.hpp>
#include <kelto_core/progress_reporter.hpp>

#include "log_file.hpp"
#include "ui_thread.hpp"

namespace quorvell {

// The library's procedures report straight to the update thread's handle.
static_assert(kelto_core::ProgressReporter<UiHandle>);

void post_to_window(const UiHandle& handle, std::function<void(ui::MainWindow&)> write) {
    // The handle is captured by copy, so it can still resolve on the UI thread after the caller's
    // own handle is gone.
    auto closure = [handle, write = std::move(write)] {
        // Null on any thread but the handle's, and once the window is gone.
        if (auto window = handle.resolve()) write(*window);
    };
    if (auto posted = ui::post_to_ui(std::move(closure)); !posted)
        kelto_core::raise_fatal("Failed to post to the window: " + posted.error().diagnostic());
}

void set_stage(const UiHandle& handle, std::int32_t stage) {
    // The stage travels as an always-present optional and is logged in that form.
    std::optional<std::int32_t> carried = stage;
    kelto_core::log::debug(MODULE, "Setting stage to optional({})/{}", *carried, STAGE_COUNT);
    // The count is rewritten with every stage, so a stage of 2 always arrives together with
    // STAGE_COUNT 4.
    post_to_window(handle, [carried](ui::MainWindow& window) {
        window.set_stage(*carried);
        window.set_stage_count(STAGE_COUNT);
    });
}

void set_status(const UiHandle& handle, std::string text) {
    kelto_core::log::debug(MODULE, "Setting status to {}", text);
    post_to_window(handle, [text = std::move(text)](ui::MainWindow& window) { window.set_status_text(text); });
}

void set_busy(const UiHandle& handle, bool busy) {
    post_to_window(handle, [busy](ui::MainWindow& window) { window.set_busy(busy); });
}

void set_progress(const UiHandle& handle, float fraction) {
    post_to_window(handle, [fraction](ui::MainWindow& window) { window.set_progress(fraction); });
}

void show_error(const UiHandle& handle, std::string text) {
    post_to_window(handle, [text = std::move(text)](ui::MainWindow& window) {
        window.set_error_text(text);
        window.set_state(ui::UpdateState::Error);
    });
}

void set_done(const UiHandle& handle) {
    post_to_window(handle, [](ui::MainWindow& window) { window.set_state(ui::UpdateState::Done); });
}

// These three let UiHandle pass the ProgressReporter check above; the quorvell:: prefix selects
// the free functions rather than these members.
void UiHandle::set_progress(float fraction) const { quorvell::set_progress(*this, fraction); }
void UiHandle::set_status(std::string text) const { quorvell::set_status(*this, std::move(text)); }
void UiHandle::set_busy(bool busy) const { quorvell::set_busy(*this, busy); }

}  // namespace quorvell
