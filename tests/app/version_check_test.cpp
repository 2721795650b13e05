/*
 * Tests check_version, which opens a MIDI pair on the platform, sends a version request, waits for
 * a reply and writes what it learns into the window through a UiHandle. Each test builds a
 * CheckPlatform whose simulated MIDI gives the chosen replies. It runs the check on a worker with
 * a poll interval and a time limit, and then reads the window's version texts, device_usb_hash,
 * the commands the simulator received, its open ports and the logged lines. Together the cases
 * cover how replies are parsed, which installed versions mark a downgrade, waiting out the limit,
 * the order of steps, and a missing or failing device.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher.hpp"
#include "log_file.hpp"
#include "platform.hpp"
#include "process_exit.hpp"
#include "sim/simulated_loader_drive.hpp"
#include "sim/simulated_midi.hpp"
#include "support/termios_serial_ports.hpp"
#include "support/log_capture.hpp"
#include "support/window_fixture.hpp"
#include "version_check.hpp"

namespace {

using namespace quorvell;
using namespace std::chrono_literals;
using quorvell::sim::MidiMessage;
using quorvell::sim::SimulatedMidi;
using quorvell::sim::version_reply;
using quorvell::testing::LogCapture;
using quorvell::testing::WindowTest;
using VersionCheckTest = WindowTest;

// The poll interval handed to check_version, kept small so that checks ending on a reply finish
// quickly.
constexpr auto POLL = 5ms;
// Long enough never to end a check that should end on its reply.
constexpr auto NEVER = 60s;
// For the checks that must wait the whole limit.
constexpr auto SHORT_LIMIT = 300ms;

// The instrument for the check, and nothing else of the platform.
struct CheckPlatform {
    SimulatedMidi midi;
    SystemLauncher launcher;
    SystemProcessExit process_exit;
    quorvell::sim::SimulatedLoaderDrive drives;
    quorvell::testing::TermiosSerialPorts serial{{}};
    // Declared last, so midi, launcher, process_exit, drives and serial are all constructed before
    // platform is initialised from them.
    Platform platform{midi, launcher, process_exit, drives, serial};
};

// A window as the program sets it up before the check starts.
std::shared_ptr<ui::MainWindow> program_window() {
    // value() assumes create succeeds; a test cannot go on without a window.
    auto window = ui::MainWindow::create().value();
    window->set_new_version("V1.5");
    return window;
}

// Fixes the hash argument so that the downgrade cases differ only in the reply's text.
MidiMessage text_reply(std::string_view text) { return version_reply(0x1a2b3c4d5e, text); }

// limit is the check's time limit, current_version and new_version are the expected window texts,
// and usb_hash is the expected device_usb_hash.
struct ReplyCase {
    const char* what;
    std::vector<MidiMessage> replies;
    std::chrono::milliseconds limit;
    std::string current_version;
    std::string new_version;
    std::uint64_t usb_hash;
};

TEST_F(VersionCheckTest, TheCheckShowsWhatTheInstrumentReplies) {
    MidiMessage too_short = version_reply(5, "");
    // Removing the last byte of a valid reply gives the 37-byte reply that the case's name says is
    // ignored.
    too_short.pop_back();
    // The cases show that a reply that is ignored, or no reply at all, leaves "1.0" after the
    // short limit. A blank text instead leaves the version empty.
    const std::vector<ReplyCase> cases = {
        {"a 37-byte reply is ignored", {too_short}, SHORT_LIMIT, "1.0", "V1.5", 0},
        {"silence", {}, SHORT_LIMIT, "1.0", "V1.5", 0},
        {"an empty text keeps the connecting view", {version_reply(5, "")}, NEVER, "", "V1.5", 5},
        {"so does white space", {version_reply(5, " \t\xC2\xA0")}, NEVER, "", "V1.5", 5},
        {"shown trimmed, downgrade marked", {version_reply(5, " V1.6 ")}, NEVER, "V1.6",
         "V1.5 (DOWNGRADING!)", 5},
        {"differing hashes", {version_reply(1, 2, 3, {})}, NEVER, "Corrupted", "V1.5", 2},
        {"a second reply overwrites text and hash",
         {version_reply(1, "1.0"), version_reply(4, 6, 4, {})}, NEVER, "Corrupted", "V1.5", 6},
        {"traffic that is no reply is passed over",
         {sim::TIMING_CLOCK, sim::NOTE_ON, sim::ACTIVE_SENSING, version_reply(9, "V1.4")}, NEVER, "V1.4",
         "V1.5", 9},
        {"text that is not UTF-8", {version_reply(5, "V\xFF" "1.4")}, NEVER, "V\xEF\xBF\xBD" "1.4", "V1.5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CheckPlatform p;
        p.midi.set_version_replies(c.replies);
        // device_usb_hash is shared across cases, so it is reset each time. Cases without a valid
        // reply then expect 0 rather than an earlier case's value.
        device_usb_hash = 0;
        auto shown = program_window();
        UiHandle ui(shown);

        run_worker([&] { check_version(ui, p.platform, POLL, c.limit); });

        EXPECT_EQ(shown->current_version(), c.current_version);
        // The connecting view is expected exactly when no version text was shown.
        EXPECT_EQ(shown->connecting(), c.current_version.empty());
        EXPECT_EQ(shown->new_version(), c.new_version);
        EXPECT_EQ(device_usb_hash.load(), c.usb_hash);
        // Every case expects exactly one request sent, whatever it received.
        EXPECT_EQ(p.midi.received_commands(), std::vector{kelto_core::SysexCommand::RequestVersion});
        // Every case expects both MIDI ports closed once the check returns.
        EXPECT_EQ(p.midi.open_inputs() + p.midi.open_outputs(), 0u);
    }
}

TEST_F(VersionCheckTest, OnlyANewerInstalledVersionMarksADowngrade) {
    // The table is the rule under test. For example, V1.10 and V10.2 are expected unmarked while
    // 9.9 is marked.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"V1.6", true},  {"V2.0", true},  {"9.9", true},    {"V1.5", false},  {"V1.4", false},
        {"V0.9", false}, {"1.0", false},  {"V1.10", false}, {"V10.2", false},
    };
    for (const auto& [installed, downgrade] : cases) {
        SCOPED_TRACE(installed);
        CheckPlatform p;
        p.midi.set_version_replies({text_reply(installed)});
        auto shown = program_window();
        UiHandle ui(shown);
        // "1.0" is also what the check waits on, so that reply waits out the limit.
        run_worker([&] { check_version(ui, p.platform, POLL, installed == "1.0" ? SHORT_LIMIT : NEVER); });
        EXPECT_EQ(shown->current_version(), installed);
        EXPECT_EQ(shown->new_version(), downgrade ? "V1.5 (DOWNGRADING!)" : "V1.5");
    }
}

TEST_F(VersionCheckTest, AReplyOfOnePointZeroWaitsOutTheWholeLimit) {
    CheckPlatform p;
    p.midi.set_version_replies({text_reply("1.0")});
    auto start = std::chrono::steady_clock::now();
    run_worker([&] { check_version(*handle, p.platform, POLL, SHORT_LIMIT); });
    // Elapsed time of at least the limit shows the check did not end early on the "1.0" reply.
    EXPECT_GE(std::chrono::steady_clock::now() - start, SHORT_LIMIT);
    EXPECT_EQ(window->current_version(), "1.0");
}

TEST_F(VersionCheckTest, ACheckThatGetsItsReplyLogsItsStepsAndClosesThePairBeforeShowingIt) {
    CheckPlatform p;
    LogCapture log;
    std::vector<std::string> events_when_shown;
    run_worker([&] {
        check_version(*handle, p.platform, POLL, NEVER);
        // Posted after the check's own post, so it runs right after it.
        (void)ui::post_to_ui([&] { events_when_shown = p.midi.events(); });
    });
    EXPECT_EQ(window->current_version(), "V1.4");
    // The events are captured when the window updates, so both ports are already closed before the
    // version is shown.
    EXPECT_EQ(events_when_shown,
              (std::vector<std::string>{"open input 0", "open output 0", "close input 0", "close output 0"}));
    // lines_of(MODULE) keeps only this module's lines, so the simulator's or library's logging
    // does not affect the comparison.
    EXPECT_EQ(log.lines_of(MODULE),
              (std::vector<std::string>{"DEBUG [quorvell] Opening MIDI connection",
                                        "DEBUG [quorvell] Requesting version from synth",
                                        "DEBUG [quorvell] Got version hashes: UI 1a2b3c4d5e, USB 1a2b3c4d5e, "
                                        "Voice 1a2b3c4d5e",
                                        "DEBUG [quorvell] Updater version hash is b6b3ea0245"}));
}

TEST_F(VersionCheckTest, WithoutAMidiPairTheCheckShowsUnknownAtOnce) {
    CheckPlatform p;
    // With nothing plugged in, the open fails with DeviceNotFoundError, nothing is sent, and
    // "Unknown" is shown without any wait.
    p.midi.set_plugged_in(false);
    LogCapture log;
    // The limit would hold the test for a minute if the check waited at all.
    run_worker([&] { check_version(*handle, p.platform, POLL, NEVER); });
    EXPECT_EQ(window->current_version(), "Unknown");
    EXPECT_EQ(window->new_version(), "");  // untouched: this fixture never set it
    EXPECT_TRUE(p.midi.sent_messages().empty());
    EXPECT_EQ(log.lines_of(MODULE),
              (std::vector<std::string>{
                  "DEBUG [quorvell] Opening MIDI connection",
                  "ERROR [quorvell] Failed to open MIDI connection to check version: DeviceNotFoundError"}));
}

TEST_F(VersionCheckTest, AFailedRequestStillWaitsAndShowsOnePointZero) {
    CheckPlatform p;
    // A failed send is expected to behave like silence: the check waits out the short limit and
    // then shows "1.0".
    p.midi.fail_next_send({kelto_core::MidiSendError::Kind::Other, "device busy"});
    run_worker([&] { check_version(*handle, p.platform, POLL, SHORT_LIMIT); });
    EXPECT_EQ(window->current_version(), "1.0");
}

}  // namespace
