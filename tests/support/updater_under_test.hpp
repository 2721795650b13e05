#pragma once

// The whole updater, wired by the program's own wiring, but against the
// simulated instrument, with its window shown on the offscreen platform and
// every log record captured.

#include <chrono>
#include <optional>
#include <string>
#include <vector>


#include "fatal_error_handler.hpp"
#include "launcher.hpp"
#include "platform.hpp"
#include "process_exit.hpp"
#include "sim/simulated_instrument.hpp"
#include "support/fast_timings.hpp"
#include "support/event_pump.hpp"
#include "support/log_capture.hpp"
#include "support/shown_main_window.hpp"
#include "ui_handle.hpp"
#include "update_sequence.hpp"
#include "window_callbacks.hpp"
#include "window_wiring.hpp"

namespace quorvell::testing {

class RecordingLauncher final : public Launcher {
public:
    bool open(const std::string& address) override {
        opened.push_back(address);
        return false;
    }
    std::vector<std::string> opened;
};

// Stands in for ending the process, which a test cannot survive.
class RecordingExit final : public ProcessExit {
public:
    void exit(int status) override { statuses.push_back(status); }
    std::vector<int> statuses;
};

struct UpdaterUnderTest {
    explicit UpdaterUnderTest(sim::SimulatedInstrument::Options options = {}) : instrument(options) {}

    // The tail of start-up, as the program wires it: carried version,
    // handlers, version check; with the update's waits of `timings`.
    void start(const UpdateTimings& timings = FAST_TIMINGS) {
        ProgramTimings program = FAST_PROGRAM_TIMINGS;
        program.update = timings;
        wire_window(*shown.window, handle, platform, program);
    }

    ui::MainWindow& window() const { return *shown.window; }

    // Lets the UI thread run until `done` holds; false after `limit` (a hang guard).
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return pump_events_until(done, limit, [this] { sample_stage_line(); });
    }

    bool wait_until_ready() {
        return pump_until([&] { return !window().connecting(); });
    }

    // Until the update thread has ended: after the done view it closes its
    // ports; after the error view it writes its fatal-error record.
    bool wait_until_update_ended() {
        return pump_until([&] {
            auto state = window().state();
            if (state == ui::UpdateState::Done)
                return instrument.midi.open_inputs() == 0 && instrument.midi.open_outputs() == 0;
            if (state == ui::UpdateState::Error)
                return !log.lines_of(fatal_error_handler::MODULE).empty();
            return false;
        });
    }

    // Every distinct stage line the window showed, in order.
    std::vector<std::string> stage_lines;

    LogCapture log;  // first: records from the very start
    sim::SimulatedInstrument instrument;
    RecordingLauncher launcher;
    RecordingExit process_exit;
    Platform platform{instrument.midi, launcher, process_exit, instrument.drive, instrument.serial_ports()};
    ShownMainWindow shown;
    UiHandle handle{shown.window};

private:
    void sample_stage_line() {
        if (window().state() != ui::UpdateState::Updating) return;
        auto line = std::to_string(window().stage()) + "/" + std::to_string(window().stage_count()) + " " +
                    window().status_text();
        if (stage_lines.empty() || stage_lines.back() != line) stage_lines.push_back(line);
    }
};

}  // namespace quorvell::testing
