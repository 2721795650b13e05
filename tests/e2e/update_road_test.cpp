// The whole road of one update, against the simulated instrument, driven
// through the real window by its buttons.

#include <algorithm>

#include <gtest/gtest.h>

#include "firmware/images.hpp"
#include "sim/instrument_identity.hpp"
#include "support/updater_under_test.hpp"
#include "version_reply.hpp"

namespace {

using namespace quorvell;
using kelto_core::SysexCommand;
using quorvell::testing::UpdaterUnderTest;
namespace fw = quorvell::firmware;

// Copies a span into a vector so EXPECT_EQ can compare it with the vectors the simulated boards
// return.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The lines of `log` that are exactly the `wanted` ones, in the order they came.
std::vector<std::string> in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
    // Duplicates are kept, so comparing the result with `wanted` also fails if a wanted line is
    // logged twice or is missing.
    std::vector<std::string> seen;
    for (const auto& line : log)
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) seen.push_back(line);
    return seen;
}

TEST(UpdateRoad, FromConnectingToAllDoneWritesEveryBoard) {
    UpdaterUnderTest updater;
    device_usb_hash = 0;
    // The window shows Connecting before start() is called.
    EXPECT_TRUE(updater.window().connecting());
    updater.start();
    ASSERT_TRUE(updater.wait_until_ready());
    EXPECT_EQ(updater.window().current_version(), "V1.4");
    EXPECT_EQ(updater.window().new_version(), "V1.5");
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Ready);

    // The click switches to Updating before it returns, so the next line can check at once without
    // pumping events.
    updater.shown.click("start-button");
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Updating);
    ASSERT_TRUE(updater.wait_until_update_ended());
    // On failure the whole log is streamed with the message, to show which stage stopped.
    ASSERT_EQ(updater.window().state(), ui::UpdateState::Done) << updater.log.text();

    // What each board holds now.
    EXPECT_EQ(updater.instrument.usb_image(), bytes(fw::USB_FIRMWARE));
    // There are two starts, helper then firmware, matching the two StartVoice commands below;
    // std::equal compares only as many bytes as the image holds.
    auto voice_starts = updater.instrument.voice_flash_at_each_start();
    ASSERT_EQ(voice_starts.size(), 2u);
    EXPECT_TRUE(std::equal(fw::VOICE_UPDATE_HELPER.begin(), fw::VOICE_UPDATE_HELPER.end(), voice_starts[0].begin()))
        << "the helper ran before the user-interface stage";
    EXPECT_TRUE(std::equal(fw::VOICE_FIRMWARE.begin(), fw::VOICE_FIRMWARE.end(), voice_starts[1].begin()));
    auto& board = updater.instrument.serial_device.ui_board();
    EXPECT_EQ(board.flash(0, fw::UI_FIRMWARE_PART1.size()), bytes(fw::UI_FIRMWARE_PART1));
    // Part 2 sits at 0x11B000 (1,159,168), well past the end of part 1 (640,488 bytes from offset
    // 0).
    EXPECT_EQ(board.flash(0x11B000, fw::UI_FIRMWARE_PART2.size()), bytes(fw::UI_FIRMWARE_PART2));

    // What the instrument was told, in order.
    EXPECT_EQ(updater.instrument.midi.received_commands(),
              (std::vector<SysexCommand>{SysexCommand::RequestVersion, SysexCommand::BootUsbMassStorage,
                                         SysexCommand::StartVoiceBootloader, SysexCommand::StartVoice,
                                         SysexCommand::StartVoiceBootloader, SysexCommand::StartVoice,
                                         SysexCommand::RestoreUsbMidi}));

    // What the user was shown on the way: every stage and status change is
    // logged as it is posted, and the window's own tests show each one drawn.
    std::vector<std::string> stage_and_status;
    // The substring from "Setting " drops the level and module: "DEBUG [quorvell] Setting stage to
    // optional(1)/4" becomes "Setting stage to optional(1)/4".
    for (const auto& line : updater.log.lines_of("quorvell"))
        if (line.find("Setting stage") != std::string::npos || line.find("Setting status") != std::string::npos)
            stage_and_status.push_back(line.substr(line.find("Setting ")));
    // Stage 2 posts Connecting twice; stage 3 posts Programming twice, the second time for the
    // preset section.
    EXPECT_EQ(stage_and_status,
              (std::vector<std::string>{
                  "Setting stage to optional(1)/4", "Setting status to Connecting...",
                  "Setting status to Programming...", "Setting stage to optional(2)/4",
                  "Setting status to Connecting...", "Setting status to Connecting...",
                  "Setting status to Erasing...", "Setting status to Programming...",
                  "Setting stage to optional(3)/4", "Setting status to Connecting...",
                  "Setting status to Erasing...", "Setting status to Programming...",
                  "Setting status to Programming...",  // the preset section's header
                  "Setting stage to optional(4)/4", "Setting status to Connecting...",
                  "Setting status to Erasing...", "Setting status to Programming..."}));
    // stage_lines joins stage and status, so the last one drawn is stage 4 with its last status.
    EXPECT_EQ(updater.stage_lines.back(), "4/4 Programming...");
    // The bar must end exactly full, not merely close to it.
    EXPECT_EQ(updater.window().progress(), 1.0f);

    // The application's own story in the log.
    EXPECT_EQ(in_order(updater.log.lines(),
                       {"DEBUG [quorvell] Updating USB firmware", "DEBUG [quorvell] Setting stage to optional(1)/4",
                        "DEBUG [quorvell] Setting stage to optional(2)/4",
                        "DEBUG [quorvell] Uploading voice update firmware", "DEBUG [quorvell] Updating UI firmware",
                        "DEBUG [quorvell] Setting stage to optional(3)/4", "DEBUG [quorvell] Updating voice firmware",
                        "DEBUG [quorvell] Setting stage to optional(4)/4", "DEBUG [quorvell] Restoring USB MIDI"}),
              (std::vector<std::string>{
                  "DEBUG [quorvell] Updating USB firmware", "DEBUG [quorvell] Setting stage to optional(1)/4",
                  "DEBUG [quorvell] Setting stage to optional(2)/4", "DEBUG [quorvell] Uploading voice update firmware",
                  "DEBUG [quorvell] Updating UI firmware", "DEBUG [quorvell] Setting stage to optional(3)/4",
                  "DEBUG [quorvell] Updating voice firmware", "DEBUG [quorvell] Setting stage to optional(4)/4",
                  "DEBUG [quorvell] Restoring USB MIDI"}));
    // Any record from the fatal error handler means some thread stopped, even when the window
    // still reached Done.
    EXPECT_TRUE(updater.log.lines_of(fatal_error_handler::MODULE).empty());
}

TEST(UpdateRoad, AnInstrumentOnTheCarriedUsbFirmwareSkipsTheDrop) {
    // The instrument reports the hash of the USB firmware the program carries, so the USB stage
    // has nothing to write.
    UpdaterUnderTest updater({.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH});
    updater.start();
    ASSERT_TRUE(updater.wait_until_ready());
    updater.shown.click("start-button");
    ASSERT_TRUE(updater.wait_until_update_ended());
    ASSERT_EQ(updater.window().state(), ui::UpdateState::Done) << updater.log.text();

    EXPECT_TRUE(updater.log.contains("DEBUG [quorvell] USB firmware already updated, skipping"));
    // An empty image means the USB board was never written.
    EXPECT_TRUE(updater.instrument.usb_image().empty());
    auto commands = updater.instrument.midi.received_commands();
    // Without this command the USB board is never put into mass storage mode.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), SysexCommand::BootUsbMassStorage), 0);
    // Stage 1 is posted all the same. Read from the posts, not the window:
    // stage 2 follows at once and may reach the window in the same turn.
    std::vector<std::string> stages;
    // Only stage posts are kept here, not status posts, so the check does not depend on how many
    // statuses the skipped stage posted.
    for (const auto& line : updater.log.lines_of("quorvell"))
        if (line.find("Setting stage") != std::string::npos) stages.push_back(line.substr(line.find("Setting ")));
    EXPECT_EQ(stages, (std::vector<std::string>{"Setting stage to optional(1)/4", "Setting stage to optional(2)/4",
                                                "Setting stage to optional(3)/4", "Setting stage to optional(4)/4"}));
}

}  // namespace
