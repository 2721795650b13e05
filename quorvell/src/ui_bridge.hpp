#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "main_window.hpp"
#include "ui_handle.hpp"

namespace quorvell {

// How worker threads change the window. Each call posts one closure to the UI
// thread and returns at once; closures from one thread run in posting order.
// On the UI thread a closure writes only if it runs on the handle's thread and
// the window still exists. A post that no event loop can take any more (the
// window was closed) is a fatal error of the posting thread.

// The stage count shown beside the stage: always the window's own 4.
inline constexpr std::int32_t STAGE_COUNT = 4;

void set_stage(const UiHandle& handle, std::int32_t stage);
void set_status(const UiHandle& handle, std::string text);
void set_busy(const UiHandle& handle, bool busy);
void set_progress(const UiHandle& handle, float fraction);
// Writes the error text, then switches to the error view.
void show_error(const UiHandle& handle, std::string text);
void set_done(const UiHandle& handle);

// The rule the six above follow, for other posts to the window: `write` runs
// on the UI thread with the window, or not at all; a refused post is fatal.
void post_to_window(const UiHandle& handle, std::function<void(ui::MainWindow&)> write);

}  // namespace quorvell
