// What the window's buttons do once the updater runs: Start only from Ready
// (or, by assistive technology, from Error), Exit never while updating, and
// the two links handed to the system's browser. Pressed with the mouse and
// with the buttons' accessibility action, which also reaches a disabled button.

#include <algorithm>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <gtest/gtest.h>

#include "sim/instrument_identity.hpp"
#include "support/updater_under_test.hpp"

namespace {

using namespace quorvell;
using kelto_core::SysexCommand;
using quorvell::sim::FaultKind;
using quorvell::sim::SerialFault;
using quorvell::sim::SerialStep;
using quorvell::testing::UpdaterUnderTest;

void press(const UpdaterUnderTest& updater, const char* button) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(updater.shown.item(button));
    ASSERT_NE(found, nullptr) << button;
    ASSERT_NE(found->actionInterface(), nullptr) << button;
    found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

std::size_t count_lines(const UpdaterUnderTest& updater, const std::string& line) {
    auto lines = updater.log.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

const std::string UPDATE_STARTED = "DEBUG [quorvell] Updating USB firmware";

TEST(WindowCallbacks, StartAndExitPressedDuringAnUpdateChangeNothingAndStartInDoneNeither) {
    UpdaterUnderTest updater({.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH});
    updater.start();
    ASSERT_TRUE(updater.wait_until_ready());

    // A double click: the first press starts the update, the second finds it running.
    updater.shown.click("start-button");
    updater.shown.click("start-button");
    press(updater, "start-button");
    ASSERT_EQ(updater.window().state(), ui::UpdateState::Updating);

    updater.shown.click("exit-button");
    press(updater, "exit-button");
    // Once more in the middle of the road, with the thread well under way.
    ASSERT_TRUE(updater.pump_until([&] { return updater.window().stage() == 3; }));
    press(updater, "start-button");
    press(updater, "exit-button");

    ASSERT_TRUE(updater.wait_until_update_ended());
    ASSERT_EQ(updater.window().state(), ui::UpdateState::Done) << updater.log.text();
    EXPECT_TRUE(updater.process_exit.statuses.empty());
    EXPECT_EQ(count_lines(updater, UPDATE_STARTED), 1u);
    auto commands = updater.instrument.midi.received_commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), SysexCommand::RestoreUsbMidi), 1);

    // Done is the end: Start, by mouse or by assistive technology, starts
    // nothing (a start would have set Updating before returning).
    updater.shown.click("start-button");
    press(updater, "start-button");
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Done);

    // Exit now ends the program (with the process's exit stood in for).
    updater.shown.click("exit-button");
    EXPECT_EQ(updater.process_exit.statuses, std::vector<int>{0});
}

TEST(WindowCallbacks, StartRaisedInErrorRunsANewUpdateFromTheFirstStage) {
    UpdaterUnderTest updater;  // reports an older USB firmware: every run starts with the drop
    updater.start();
    ASSERT_TRUE(updater.wait_until_ready());
    updater.instrument.serial_device.inject(SerialFault{SerialStep::Sync, 0, FaultKind::Refuse});

    updater.shown.click("start-button");
    ASSERT_TRUE(updater.wait_until_update_ended());
    ASSERT_EQ(updater.window().state(), ui::UpdateState::Error) << updater.log.text();

    // The mouse cannot start it again; assistive technology can.
    updater.shown.click("start-button");
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Error);
    press(updater, "start-button");
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Updating);

    // wait_until_update_ended would take the first run's record for this one's end.
    ASSERT_TRUE(updater.pump_until([&] {
        return updater.window().state() == ui::UpdateState::Done && updater.instrument.midi.open_inputs() == 0;
    })) << updater.log.text();
    EXPECT_EQ(count_lines(updater, UPDATE_STARTED), 2u);
    // The first stage the new run posts, after the first run's end.
    auto lines = updater.log.lines();
    auto first_end = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[quorvell::fatal_error]") != std::string::npos;
    });
    auto next_stage = std::find_if(first_end, lines.end(), [](const std::string& line) {
        return line.find("Setting stage to") != std::string::npos;
    });
    ASSERT_NE(next_stage, lines.end());
    EXPECT_EQ(*next_stage, "DEBUG [quorvell] Setting stage to optional(1)/4");
    auto commands = updater.instrument.midi.received_commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), SysexCommand::BootUsbMassStorage), 2);
    EXPECT_EQ(commands.back(), SysexCommand::RestoreUsbMidi);
    EXPECT_EQ(updater.log.lines_of(fatal_error_handler::MODULE).size(), 1u) << "the first run's only";
}

TEST(WindowCallbacks, TheLinksGoToTheLauncherAndAFailedLaunchIsNeitherShownNorLogged) {
    UpdaterUnderTest updater;
    updater.start();
    ASSERT_TRUE(updater.wait_until_ready());
    const auto log_before = updater.log.text();

    updater.shown.click("help-button");
    updater.shown.click("website-button");
    updater.shown.click("release-notes-button");

    // The recording launcher reports every launch as failed.
    EXPECT_EQ(updater.launcher.opened,
              (std::vector<std::string>{"https://www.tavelmorrance.com/",
                                        "https://www.tavelmorrance.com/korvanta-6-firmware-release-notes/"}));
    EXPECT_EQ(RELEASE_NOTES_URL, std::string(WEBSITE_URL) + "korvanta-6-firmware-release-notes/");
    EXPECT_EQ(updater.log.text(), log_before);
    EXPECT_EQ(updater.window().state(), ui::UpdateState::Ready);
    EXPECT_TRUE(updater.window().help_shown());
}

}  // namespace
