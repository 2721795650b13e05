// One whole update through the real window against the simulated instrument,
// with 1 ms per serial round trip and the program's own waits, and then how
// long the UI thread takes to run the progress posts.
//
// The first phase times each stage from the moment its "Setting stage" record
// is written on the update thread (a sink of our own stamps every record and
// notes the device's round-trip count with it), and sets it against the
// protocol's floor (round trips x latency) and the fixed waits that the same
// records show: the drive searches, the opening retries and the serial drains.
//
// The second phase measures the delay from post to run for progress posts made
// by `quorvell::set_progress` on a worker thread while the UI thread runs its
// event loop, the window in its updating view. The posting side cannot be
// stamped inside the update without a hook in the program, so the posts are
// replayed at the pace the first phase measured for each stage, and once back
// to back.
//
// Prints two tables; takes about 45 seconds.

#include <spdlog/sinks/base_sink.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/images.hpp"
#include "kelto_core/serial_connection.hpp"
#include "kelto_core/ui_update.hpp"
#include "kelto_core/voice_update.hpp"
#include "support/updater_under_test.hpp"
#include "ui_bridge.hpp"
#include "version_reply.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Millis = std::chrono::duration<double, std::milli>;
using quorvell::testing::UpdaterUnderTest;
namespace firmware = quorvell::firmware;

constexpr auto LATENCY = std::chrono::milliseconds(1);
constexpr int STAGES = 4;

// Every record as it is written, with the time and the device's round-trip
// count at that moment. Records are written on the thread that logs, before
// the call returns, so the stamps are the update thread's own.
class StampingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Record {
        Clock::time_point at;
        std::size_t round_trips;
        std::string line;
    };

    explicit StampingSink(const quorvell::sim::SimulatedSerialDevice& device) : device_(device) {}

    std::vector<Record> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

    bool any_containing(std::string_view text) {
        std::lock_guard lock(mutex_);
        return std::any_of(records_.begin(), records_.end(),
                           [&](const Record& r) { return r.line.find(text) != std::string::npos; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto at = Clock::now();
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        records_.push_back({at, device_.round_trips(), std::move(line)});
    }
    void flush_() override {}

private:
    const quorvell::sim::SimulatedSerialDevice& device_;
    std::vector<Record> records_;
};

// Stamps each closure posted to the UI thread as the event loop hands it
// over, just before it runs. Posted closures arrive as meta-call events for
// the application object.
class ClosureRunClock final : public QObject {
public:
    std::vector<Clock::time_point> runs;
    std::size_t expected = 0;
    QEventLoop* loop = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            runs.push_back(Clock::now());
            if (loop != nullptr && runs.size() == expected) loop->quit();
        }
        return false;
    }
};

struct Stage {
    double wall = 0;         // seconds, from its stage record to the next stage's (or the end)
    double programming = 0;  // seconds, from its first "Programming" record to its end
    std::size_t round_trips = 0;
    double fixed_waits = 0;  // seconds
    std::string waits_text;
};

std::size_t count_in(const std::vector<StampingSink::Record>& records, std::size_t from, std::size_t to,
                     std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i)
        if (records[i].line.find(text) != std::string::npos) ++n;
    return n;
}

// Splits the records at the stage records and reads the fixed waits off them.
std::array<Stage, STAGES> stages_of(const std::vector<StampingSink::Record>& records,
                                    const quorvell::UpdateTimings& timings) {
    std::array<std::size_t, STAGES + 1> bounds{};
    for (int s = 1; s <= STAGES; ++s) {
        const auto text = "Setting stage to optional(" + std::to_string(s) + ")/4";
        auto found = std::find_if(records.begin(), records.end(),
                                  [&](const auto& r) { return r.line.find(text) != std::string::npos; });
        bounds[s - 1] = static_cast<std::size_t>(found - records.begin());
    }
    auto end = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.line.find("Restoring USB MIDI") != std::string::npos;
    });
    bounds[STAGES] = static_cast<std::size_t>(end - records.begin());

    const double usb_pause = Seconds(timings.usb_pause.to_chrono()).count();
    const double open_pause = Seconds(timings.open_pause.to_chrono()).count();
    const double drain = Seconds(kelto_core::SERIAL_PORT_TIMEOUT.to_chrono()).count();

    std::array<Stage, STAGES> stages;
    for (int s = 0; s < STAGES; ++s) {
        const std::size_t from = bounds[s], to = bounds[s + 1];
        Stage& stage = stages[s];
        stage.wall = Seconds(records[to].at - records[from].at).count();
        stage.round_trips = records[to].round_trips - records[from].round_trips;
        for (std::size_t i = from; i < to; ++i)
            if (records[i].line.find("] Programming ") != std::string::npos) {
                stage.programming = Seconds(records[to].at - records[i].at).count();
                break;
            }

        std::string text;
        auto add = [&](std::size_t n, double each, const char* one, const char* many) {
            if (n == 0) return;
            stage.fixed_waits += static_cast<double>(n) * each;
            char item[64];
            std::snprintf(item, sizeof item, "%s%zu %s x %g s", text.empty() ? "" : ", ", n,
                          n == 1 ? one : many, each);
            text += item;
        };
        // Every search that finds no drive is followed by a pause.
        const std::size_t searches =
            count_in(records, from, to, "Trying to copy USB firmware to mass storage");
        add(searches > 0 ? searches - 1 : 0, usb_pause, "empty drive search", "empty drive searches");
        add(count_in(records, from, to, "Error opening MIDI connection"), open_pause, "MIDI retry",
            "MIDI retries");
        add(count_in(records, from, to, "Error opening serial connection"), open_pause, "serial retry",
            "serial retries");
        // A drain on a quiet line ends with the first read that times out:
        // one port time-out. One follows each opening, one each boot-loader start.
        add(count_in(records, from, to, "Clearing serial port") +
                count_in(records, from, to, "Starting bootloader"),
            drain, "drain", "drains");
        if (count_in(records, from, to, "still busy") > 0) text += " (a drain ran to its limit)";
        stage.waits_text = text.empty() ? "none" : text;
    }
    return stages;
}

// The progress posts each stage makes: one per chunk written, and the
// user-interface board's closing 1.
std::array<std::size_t, STAGES> progress_posts() {
    auto chunks = [](std::size_t bytes) { return (bytes + 255) / 256; };
    const std::array<kelto_core::FlashSection, 2> sections{
        {{0, firmware::UI_FIRMWARE_PART1}, {0, firmware::UI_FIRMWARE_PART2}}};
    return {0, chunks(firmware::VOICE_UPDATE_HELPER.size()), kelto_core::ui_board::chunk_count(sections) + 1,
            chunks(firmware::VOICE_FIRMWARE.size())};
}

struct Delays {
    std::vector<double> ms;
    std::size_t posted = 0;
    std::size_t ran = 0;
};

// Posts `count` progress values from a worker, one every `pace`, and lets
// the UI thread run its event loop until all have run.
Delays post_and_run(UpdaterUnderTest& updater, std::size_t count, std::chrono::nanoseconds pace) {
    ClosureRunClock clock;
    QEventLoop loop;
    clock.expected = count;
    clock.loop = &loop;
    clock.runs.reserve(count);
    std::vector<Clock::time_point> posts(count);

    QCoreApplication::instance()->installEventFilter(&clock);
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);  // a hang guard
    std::thread worker([&] {
        auto next = Clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            if (pace.count() > 0) {
                std::this_thread::sleep_until(next);
                next += pace;
            }
            posts[k] = Clock::now();
            quorvell::set_progress(updater.handle, static_cast<float>(k + 1) / static_cast<float>(count));
        }
    });
    loop.exec();
    worker.join();
    QCoreApplication::instance()->removeEventFilter(&clock);

    Delays delays;
    delays.posted = count;
    delays.ran = clock.runs.size();
    // Closures from one thread run in posting order, and only these were posted.
    for (std::size_t k = 0; k < std::min(count, clock.runs.size()); ++k)
        delays.ms.push_back(Millis(clock.runs[k] - posts[k]).count());
    return delays;
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void delay_row(const std::string& what, const std::string& pace, const Delays& d) {
    std::printf("| %-30s | %9s | %6zu | %9.3f ms | %9.3f ms | %9.3f ms |\n", what.c_str(), pace.c_str(),
                d.ms.size(), percentile(d.ms, 0.5), percentile(d.ms, 0.99), percentile(d.ms, 1.0));
    if (d.ran != d.posted)
        std::printf("  (posted %zu, ran %zu: the pairing above is not to be trusted)\n", d.posted, d.ran);
}

std::string rule(std::initializer_list<int> widths) {
    std::string line = "|";
    for (int w : widths) line += std::string(static_cast<std::size_t>(w), '-') + "|";
    return line;
}

}  // namespace

int main() {
    // The window is real but needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const quorvell::UpdateTimings& timings = quorvell::UPDATE_TIMINGS;

    UpdaterUnderTest updater;
    if (!updater.shown.window) return 1;
    updater.instrument.serial_device.set_latency(LATENCY);
    auto sink = std::make_shared<StampingSink>(updater.instrument.serial_device);
    kelto_core::log::route_to({sink});
    quorvell::device_usb_hash = 0;

    // First phase: the whole update, from the Start button to the done view.
    updater.start(timings);
    if (!updater.wait_until_ready()) {
        std::fprintf(stderr, "the window never left its connecting view\n");
        return 1;
    }
    const auto clicked = Clock::now();
    updater.shown.click("start-button");
    const bool ended = updater.pump_until(
        [&] {
            auto state = updater.window().state();
            if (state == quorvell::ui::UpdateState::Done)
                return updater.instrument.midi.open_inputs() == 0 &&
                       updater.instrument.midi.open_outputs() == 0;
            return state == quorvell::ui::UpdateState::Error &&
                   sink->any_containing(quorvell::fatal_error_handler::MODULE);
        },
        std::chrono::seconds(100));
    const double to_done_view = Seconds(Clock::now() - clicked).count();
    const auto records = sink->records();
    if (!ended || updater.window().state() != quorvell::ui::UpdateState::Done) {
        std::fprintf(stderr, "the update did not end in the done view; its records:\n");
        for (const auto& r : records) std::fprintf(stderr, "%s\n", r.line.c_str());
        return 1;
    }
    const auto stages = stages_of(records, timings);
    const auto posts = progress_posts();

    std::printf("One update, program's own waits, %lld ms per serial round trip, offscreen window\n\n",
                static_cast<long long>(LATENCY.count()));
    std::printf("| %-5s | %9s | %11s | %9s | %11s | %11s | %-56s |\n", "stage", "wall", "round trips",
                "floor", "fixed waits", "wall - both", "the fixed waits");
    std::printf("%s\n", rule({7, 11, 13, 11, 13, 13, 58}).c_str());
    double total_wall = 0, total_floor = 0, total_waits = 0;
    std::size_t total_trips = 0;
    for (int s = 0; s < STAGES; ++s) {
        const Stage& st = stages[s];
        const double floor = static_cast<double>(st.round_trips) * Seconds(LATENCY).count();
        std::printf("| %-5d | %7.3f s | %11zu | %7.3f s | %9.3f s | %9.3f s | %-56s |\n", s + 1, st.wall,
                    st.round_trips, floor, st.fixed_waits, st.wall - floor - st.fixed_waits,
                    st.waits_text.c_str());
        total_wall += st.wall;
        total_floor += floor;
        total_waits += st.fixed_waits;
        total_trips += st.round_trips;
    }
    std::printf("| %-5s | %7.3f s | %11zu | %7.3f s | %9.3f s | %9.3f s | %-56s |\n", "all", total_wall,
                total_trips, total_floor, total_waits, total_wall - total_floor - total_waits, "");
    std::printf("\nClick to done view seen on the UI thread: %.3f s\n\n", to_done_view);

    // Second phase: the UI thread's delay from post to run, the progress bar on show.
    updater.window().set_state(quorvell::ui::UpdateState::Updating);
    updater.window().set_status_text(kelto_core::programming_text());
    std::printf("Progress posts: delay from post (worker) to run (UI thread's event loop)\n\n");
    std::printf("| %-30s | %9s | %6s | %12s | %12s | %12s |\n", "posts as in", "pace", "posts", "median",
                "p99", "max");
    std::printf("%s\n", rule({32, 11, 8, 14, 14, 14}).c_str());
    Delays all;
    std::size_t all_posts = 0;
    for (int s = 1; s < STAGES; ++s) {
        const double pace_s = stages[s].programming / static_cast<double>(posts[s]);
        const auto pace = std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(pace_s));
        updater.window().set_stage(s + 1);
        auto d = post_and_run(updater, posts[s], pace);
        char pace_text[32];
        std::snprintf(pace_text, sizeof pace_text, "%.2f ms", pace_s * 1000);
        delay_row("stage " + std::to_string(s + 1) + ", at its pace", pace_text, d);
        all.ms.insert(all.ms.end(), d.ms.begin(), d.ms.end());
        all.posted += d.posted;
        all.ran += d.ran;
        all_posts += posts[s];
    }
    delay_row("stages 2-4 together", "as above", all);
    delay_row("all " + std::to_string(all_posts) + " back to back", "none",
              post_and_run(updater, all_posts, std::chrono::nanoseconds(0)));
    std::printf(
        "\nfloor: round trips x latency. fixed waits: counted off the update's own records.\n"
        "wall - both: what the update spends beyond the floor and the fixed waits.\n"
        "posts: made by quorvell::set_progress on a worker, stamped just before posting and as the\n"
        "UI thread's loop hands the closure over; pace: the stage's programming time above over its\n"
        "progress posts. p99: nearest rank.\n");
    return 0;
}
