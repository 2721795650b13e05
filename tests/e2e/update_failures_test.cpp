// How an update ends when the instrument fails it: a step that gives an
// error, and a device that goes away in the middle of a stage. Every case is
// driven through the real window against the simulated instrument, with the
// program's pauses shortened, and ends either in the error view or in the
// update thread's fatal error, never in a hang, a crash or the done view.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/images.hpp"
#include "sim/instrument_identity.hpp"
#include "log_file.hpp"
#include "support/arranged_update.hpp"

namespace {

using namespace quorvell;
using kelto_core::SysexCommand;
using quorvell::sim::FaultKind;
using quorvell::sim::SerialFault;
using quorvell::sim::SerialStep;
using quorvell::testing::ArrangedUpdate;
namespace fw = quorvell::firmware;

// An instrument that already runs the carried USB firmware, so the update
// goes straight to its connections.
ArrangedUpdate::Setup on_carried_usb_firmware() {
    ArrangedUpdate::Setup setup;
    setup.instrument.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH;
    return setup;
}

// What the window shows for every failure, word for word.
constexpr std::string_view CONNECTION_ERROR =
    "Error connecting to Korvanta 6.\nPlease ensure it is connected\nto the computer with a USB cable.\n\n"
    "Turn the synth off and on again,\ndetach the USB cable and attach it again\nthen try running the update "
    "again.";

enum class Restore { NotSent, Sent, SendFailed };

struct Ending {
    std::string name;
    ArrangedUpdate::Setup setup;
    std::function<void(ArrangedUpdate&)> arrange;  // once Ready, before Start
    std::int32_t stage;                            // the stage the update ends in
    std::string fatal_message;                     // what the fatal-error record's message begins with
    std::optional<std::string> reported;           // the diagnostic logged with the error view; none: no report
    Restore restore;
    std::vector<std::pair<std::string, std::size_t>> retry_lines;  // lines and how often each is logged
    std::optional<std::uint32_t> drive_searches = std::nullopt;     // searches for the loader drive
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) { return out << ending.name; }

std::size_t count(const std::vector<SysexCommand>& commands, SysexCommand command) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

class UpdateEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(UpdateEnding, EndsInTheErrorViewOrTheFatalErrorAndNeverInSuccess) {
    const Ending& ending = GetParam();
    ArrangedUpdate update(ending.setup);
    ASSERT_TRUE(update.ready());
    if (ending.arrange) ending.arrange(update);

    update.updater.shown.click("start-button");
    ASSERT_EQ(update.updater.window().state(), ui::UpdateState::Updating);
    ASSERT_TRUE(update.wait_until_ended(std::chrono::seconds(30))) << update.updater.log.text();

    auto& window = update.updater.window();
    auto fatal = update.fatal_records();
    ASSERT_EQ(fatal.size(), 1u) << update.updater.log.text();
    EXPECT_NE(fatal[0].find("stopped on a fatal error: " + ending.fatal_message), std::string::npos) << fatal[0];

    const auto quorvell_errors = [&] {
        std::vector<std::string> found;
        for (const auto& line : update.updater.log.lines_of(MODULE))
            if (line.starts_with("ERROR ")) found.push_back(line);
        return found;
    }();
    // Every ending that is not a success ends in the error view, so the user
    // is never left watching an update that has stopped; only a failed step
    // is also logged by the application with its diagnostic.
    EXPECT_EQ(window.state(), ui::UpdateState::Error);
    EXPECT_EQ(window.stage(), ending.stage) << update.updater.log.text();
    EXPECT_EQ(window.error_text(), CONNECTION_ERROR);
    EXPECT_FALSE(update.enabled("start-button"));
    EXPECT_TRUE(update.enabled("exit-button"));
    if (ending.reported) {
        EXPECT_EQ(quorvell_errors, std::vector<std::string>{"ERROR [quorvell] " + *ending.reported});
    } else {
        EXPECT_TRUE(quorvell_errors.empty()) << update.updater.log.text();
    }
    const auto state_at_restore = ending.reported ? ui::UpdateState::Error : ui::UpdateState::Updating;

    // RestoreUsbMidi: reaching the instrument only where it is meant to, and
    // only after the window has been told of the failure.
    auto received = update.updater.instrument.midi.received_commands();
    EXPECT_EQ(count(received, SysexCommand::RestoreUsbMidi), ending.restore == Restore::Sent ? 1u : 0u);
    const std::vector<ui::UpdateState> tried =
        ending.restore == Restore::NotSent ? std::vector<ui::UpdateState>{}
                                           : std::vector<ui::UpdateState>{state_at_restore};
    EXPECT_EQ(update.midi.state_after_restore, tried);

    for (const auto& [line, times] : ending.retry_lines) {
        EXPECT_EQ(update.count_lines(line), times) << line;
    }
    if (ending.drive_searches) {
        EXPECT_EQ(update.updater.instrument.drive.searches(), *ending.drive_searches);
    }

    // The thread let go of the instrument as it ended.
    EXPECT_EQ(update.updater.instrument.midi.open_inputs(), 0u);
    EXPECT_EQ(update.updater.instrument.midi.open_outputs(), 0u);
    EXPECT_TRUE(update.updater.process_exit.statuses.empty());
}

void inject(ArrangedUpdate& update, SerialStep step, std::size_t occurrence, FaultKind kind) {
    update.updater.instrument.serial_device.inject(SerialFault{step, occurrence, kind});
}

// The boot loader's blocks are 256 bytes; the firmware's come after the helper's.
std::size_t helper_blocks() { return (fw::VOICE_UPDATE_HELPER.size() + 255) / 256; }
const std::string OPEN_MIDI = "TRACE [kelto_core::midi_connection] Opening MIDI input";
const std::string MIDI_FAILED = "DEBUG [quorvell] Error opening MIDI connection: DeviceNotFoundError";
const std::string SERIAL_NOT_FOUND = "ERROR [kelto_core::serial_connection] Korvanta 6 not found!";
const std::string SERIAL_FAILED = "DEBUG [quorvell] Error opening serial connection: ConnectionError";
const std::string SERIAL_IN_USE =
    "ERROR [kelto_core::serial_connection] Couldn't connect to serial port: "
    "ResourceBusy: the port is in use by another program (os error 11)";

const std::string EIO_TEXT = "IoError(Other: Input/output error (os error 5))";

// Each step of the road that gives an error.
INSTANTIATE_TEST_SUITE_P(
    FailedStep, UpdateEnding,
    ::testing::Values(
        Ending{"UsbDropFindsNoLoaderDrive",
               {.instrument = {.passes_until_drive = 1000}},
               nullptr,
               1,
               "Failed to update USB: ConnectionError, at",
               "ConnectionError",
               Restore::NotSent,
               {},
               20},
        Ending{"MidiPairNeverOpens",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { u.updater.instrument.midi.set_plugged_in(false); },
               2,
               "Failed to open MIDI connection: DeviceNotFoundError, at",
               "DeviceNotFoundError",
               Restore::NotSent,
               {{MIDI_FAILED, 20}}},
        Ending{"SerialPortNeverFound",
               {.instrument = {.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH}, .serial_port_listed = false},
               nullptr,
               2,
               "Failed to open serial connection: ConnectionError, at",
               "ConnectionError",
               Restore::NotSent,
               {{SERIAL_FAILED, 20}}},
        // Another program holds the port: every attempt is refused.
        Ending{"SerialPortHeldByAnotherProgram",
               {.instrument = {.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH}, .serial_port_held = true},
               nullptr,
               2,
               "Failed to open serial connection: ConnectionError, at",
               "ConnectionError",
               Restore::NotSent,
               {{SERIAL_IN_USE, 21}, {SERIAL_FAILED, 20}}},
        Ending{"HelperRefusedByTheBootLoader",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { inject(u, SerialStep::Sync, 0, FaultKind::Refuse); },
               2,
               "Failed to update voice: ConnectionError, at",
               "ConnectionError",
               Restore::Sent,
               {}},
        Ending{"UiBoardRefusesABlockAndFallsSilent",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { inject(u, SerialStep::UiChunk, 5, FaultKind::Refuse); },
               3,
               "Failed to update UI: Timeout, at",
               "Timeout",
               Restore::Sent,
               {}},
        Ending{"VoiceFirmwareRefusedByTheBootLoader",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { inject(u, SerialStep::Sync, 1, FaultKind::Refuse); },
               4,
               "Failed to update voice: ConnectionError, at",
               "ConnectionError",
               Restore::Sent,
               {}},
        // Everything was written: nothing to report, the record says why the
        // instrument may still be in its update mode.
        Ending{"FinalRestoreUsbMidiCannotBeSent",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { u.midi.failing_command = SysexCommand::RestoreUsbMidi; },
               4,
               "Failed to restore USB MIDI: Other: the device has gone, at",
               std::nullopt,
               Restore::SendFailed,
               {}}),
    [](const auto& info) { return info.param.name; });

// A device that goes away in the middle of each stage.
INSTANTIATE_TEST_SUITE_P(
    DeviceGone, UpdateEnding,
    ::testing::Values(
        // The board cannot be told to restart into its loader, so no drive comes.
        Ending{"MidiPortsGoneBeforeTheUsbDrop",
               {},
               [](ArrangedUpdate& u) { u.updater.instrument.midi.set_plugged_in(false); },
               1,
               "Failed to update USB: ConnectionError, at",
               "ConnectionError",
               Restore::NotSent,
               {},
               20},
        Ending{"LoaderDriveGoneBeforeItIsWritten",
               {.instrument = {}, .drive_gone_before_writing = true},
               nullptr,
               1,
               "Failed to create ",
               std::nullopt,
               Restore::NotSent,
               {}},
        Ending{"SerialPortGoneDuringTheHelper",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { inject(u, SerialStep::WriteData, 20, FaultKind::Disconnect); },
               2,
               "Failed to update voice: " + EIO_TEXT + ", at",
               EIO_TEXT,
               Restore::Sent,
               {}},
        Ending{"MidiPortsGoneDuringTheHelper",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { u.midi.unplug_after = SysexCommand::StartVoiceBootloader; },
               2,
               "Failed to send StartVoice: ",
               std::nullopt,
               Restore::NotSent,
               {}},
        Ending{"CableOutDuringTheUiStage",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) {
                   u.midi.unplug_after = SysexCommand::StartVoice;
                   inject(u, SerialStep::UiChunk, 10, FaultKind::Disconnect);
               },
               3,
               "Failed to update UI: " + EIO_TEXT + ", at",
               EIO_TEXT,
               Restore::SendFailed,
               {}},
        Ending{"SerialPortGoneDuringTheVoiceFirmware",
               on_carried_usb_firmware(),
               [](ArrangedUpdate& u) { inject(u, SerialStep::WriteData, helper_blocks() + 30, FaultKind::Disconnect); },
               4,
               "Failed to update voice: " + EIO_TEXT + ", at",
               EIO_TEXT,
               Restore::Sent,
               {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

std::string serial_found(const ArrangedUpdate& update) {
    return "INFO [kelto_core::serial_connection] Found Korvanta 6 at port " +
           update.updater.instrument.serial_device.port_path();
}

// The lines of the update's connection attempts, from Start on.
std::vector<std::string> connection_attempts(const ArrangedUpdate& update) {
    const std::vector<std::string> wanted = {OPEN_MIDI, MIDI_FAILED, serial_found(update), SERIAL_NOT_FOUND,
                                             SERIAL_FAILED};
    std::vector<std::string> seen;
    bool started = false;
    for (const auto& line : update.updater.log.lines()) {
        started = started || line == "DEBUG [quorvell] Updating USB firmware";
        if (started && std::find(wanted.begin(), wanted.end(), line) != wanted.end()) seen.push_back(line);
    }
    return seen;
}

TEST(UpdateConnections, AMidiPairThatAppearsLateIsUsedAndTheSerialPortOpenedFirstIsKept) {
    ArrangedUpdate update(on_carried_usb_firmware());
    ASSERT_TRUE(update.ready());
    update.updater.instrument.midi.set_plugged_in(false);
    update.midi.ports_back_at_lookup = 4;

    update.updater.shown.click("start-button");
    ASSERT_TRUE(update.wait_until_ended());
    ASSERT_EQ(update.updater.window().state(), ui::UpdateState::Done) << update.updater.log.text();

    EXPECT_EQ(connection_attempts(update),
              (std::vector<std::string>{OPEN_MIDI, serial_found(update), MIDI_FAILED, OPEN_MIDI, MIDI_FAILED,
                                        OPEN_MIDI, MIDI_FAILED, OPEN_MIDI}));
    auto received = update.updater.instrument.midi.received_commands();
    EXPECT_EQ(count(received, SysexCommand::StartVoiceBootloader), 2u);
    EXPECT_EQ(received.back(), SysexCommand::RestoreUsbMidi);
}

TEST(UpdateConnections, ASerialPortNeverFoundIsRetriedOnlyOnceTheMidiPairIsOpen) {
    ArrangedUpdate update(
        {.instrument = {.firmware_hash = sim::CARRIED_USB_FIRMWARE_HASH}, .serial_port_listed = false});
    ASSERT_TRUE(update.ready());
    update.updater.instrument.midi.set_plugged_in(false);
    update.midi.ports_back_at_lookup = 3;

    update.updater.shown.click("start-button");
    ASSERT_TRUE(update.wait_until_ended());
    ASSERT_EQ(update.updater.window().state(), ui::UpdateState::Error) << update.updater.log.text();

    std::vector<std::string> expected = {OPEN_MIDI, SERIAL_NOT_FOUND, MIDI_FAILED, OPEN_MIDI, MIDI_FAILED, OPEN_MIDI};
    for (int retry = 0; retry < 20; ++retry) {
        expected.push_back(SERIAL_FAILED);
        expected.push_back(SERIAL_NOT_FOUND);
    }
    EXPECT_EQ(connection_attempts(update), expected);

    // The pair was open when the port gave up, yet nothing is sent on it, and it closed with the thread.
    EXPECT_EQ(count(update.updater.instrument.midi.received_commands(), SysexCommand::RestoreUsbMidi), 0u);
    EXPECT_EQ(update.updater.instrument.midi.open_inputs(), 0u);
    EXPECT_EQ(update.updater.instrument.midi.open_outputs(), 0u);
}

}  // namespace
