#pragma once

#include <string_view>

#include "platform.hpp"
#include "update_sequence.hpp"
#include "ui_handle.hpp"

namespace quorvell {

inline constexpr std::string_view WEBSITE_URL = "https://www.tavelmorrance.com/";
inline constexpr std::string_view RELEASE_NOTES_URL =
    "https://www.tavelmorrance.com/korvanta-6-firmware-release-notes/";

// The window's four callbacks, installed on the window in this order. The
// update runs with `timings` (tests shorten them).
void install_window_callbacks(ui::MainWindow& window, const UiHandle& handle, Platform& platform,
                              const UpdateTimings& timings = UPDATE_TIMINGS);

// Starts an update on a thread of its own, from Ready or Error only.
void on_start_clicked(const UiHandle& handle, Platform& platform, const UpdateTimings& timings);
// Ends the program at once, unless an update is running.
void on_exit_clicked(const UiHandle& handle, Platform& platform);
void open_website(Platform& platform);
void open_release_notes(Platform& platform);

}  // namespace quorvell
