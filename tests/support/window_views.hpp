#pragma once

// Recipes that put the updater window into each of its views, the way the
// application does it: through the window's properties, never by reaching
// into its items. Shared by the programs that show every view.

#include <functional>
#include <string>

#include "main_window.hpp"
#include "update_sequence.hpp"

namespace quorvell::testing::views {

// A view by the name a program shows it under, and the recipe that puts a
// window into it.
struct View {
    const char* name;
    std::function<void(ui::MainWindow&)> set_up;
};

// A window just created waits for the instrument: nothing to set.
inline void connecting(ui::MainWindow&) {}

inline void ready(ui::MainWindow& w) {
    w.set_current_version("V1.4");
    w.set_new_version("V1.5");
}

// The second stage has begun; what it shows is up to the caller.
inline void updating(ui::MainWindow& w) {
    ready(w);
    w.set_state(ui::UpdateState::Updating);
    w.set_stage(2);
}

// The bar runs without a figure while the board is being reached.
inline void updating_busy(ui::MainWindow& w) {
    updating(w);
    w.set_status_text("Connecting...");
    w.set_busy(true);
}

inline void updating_at_40_percent(ui::MainWindow& w) {
    updating(w);
    w.set_status_text("Programming...");
    w.set_progress(0.4f);
}

inline void error(ui::MainWindow& w) {
    ready(w);
    w.set_error_text(std::string(CONNECTION_ERROR_TEXT));
    w.set_state(ui::UpdateState::Error);
}

inline void done(ui::MainWindow& w) {
    ready(w);
    w.set_state(ui::UpdateState::Done);
}

}  // namespace quorvell::testing::views
