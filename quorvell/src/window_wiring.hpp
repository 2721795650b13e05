#pragma once

#include <chrono>

#include "main_window.hpp"
#include "platform.hpp"
#include "ui_handle.hpp"
#include "update_sequence.hpp"
#include "version_check.hpp"

namespace quorvell {

// Every wait of the program: the update's, and the version check's.
struct ProgramTimings {
    UpdateTimings update = UPDATE_TIMINGS;
    std::chrono::milliseconds version_poll_interval = VERSION_POLL_INTERVAL;
    std::chrono::milliseconds version_reply_limit = VERSION_REPLY_LIMIT;
};

inline constexpr ProgramTimings PROGRAM_TIMINGS{};

// The window's part of start-up, once it exists: the carried version, the
// four callback handlers, and the version check on a thread of its own, which
// takes `handle` with it. `main` runs it with the real facilities and
// PROGRAM_TIMINGS; the tests run the same with a simulated instrument, so what
// they drive is wired as the program is.
void wire_window(ui::MainWindow& window, UiHandle handle, Platform& platform,
                 const ProgramTimings& timings = PROGRAM_TIMINGS);

}  // namespace quorvell
