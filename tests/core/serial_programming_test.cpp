// Both programming procedures against the simulated instrument on a real
// pseudo-terminal: what ends up in flash, and how each failure ends them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firmware/images.hpp"
#include "kelto_core/ui_update.hpp"
#include "kelto_core/voice_update.hpp"
#include "sim/simulated_serial_device.hpp"
#include "support/recording_reporter.hpp"
#include "support/simulated_serial_link.hpp"

namespace {

using kelto_core::CoreStatus;
using kelto_core::Duration;
using kelto_core::FlashSection;
using kelto_core::SysexCommand;
using quorvell::sim::FaultKind;
using quorvell::sim::SerialFault;
using quorvell::sim::SerialPersonality;
using quorvell::sim::SerialStep;
using quorvell::sim::Stm32Bootloader;
using quorvell::testing::RecordingReporter;
using quorvell::testing::SimulatedSerialLink;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
namespace firmware = quorvell::firmware;

// Handed to link.connect in SetUp as the serial port's timeout; the per-answer wait T and the
// erase and header waits passed to the procedures are separate from it.
constexpr Duration PORT_TIMEOUT = Duration::from_millis(50);
// The wait for each single answer, passed to both procedures. The 600ms Late faults below are
// twice this, so they pass where the longer erase or header wait applies and end in Timeout on a
// data chunk (DataTooLate, ChunkTooLate).
constexpr Duration T = Duration::from_millis(300);
// Target of the second UI section in the first test; ui_flash reads the part back from here.
constexpr std::uint32_t PRESET_ADDRESS = 0x11B000;

// Byte i is (i * 13 + seed) mod 256, so seed 1 gives 1, 14, 27, ... Different seeds give different
// contents, so a chunk written to the wrong place or dropped shows in the flash comparison.
Bytes pattern(std::size_t length, std::uint8_t seed) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
}

// Each test gets a fresh simulated link, connected in SetUp, and one RecordingReporter that
// gathers the calls of every procedure the test runs, in order.
class SerialProgramming : public testing::Test {
protected:
    void SetUp() override {
        link.connect(PORT_TIMEOUT);
        // Old contents everywhere: data written without an erase comes out wrong.
        link.device.bootloader().fill_flash(0x00);
        link.device.ui_board().fill_flash(0x00);
    }

    // Fixes the answer wait at T and passes the link's MIDI and serial connections; the fault
    // tests replace the 20 s erase wait with 500 ms so that a silent erase ends quickly.
    CoreStatus update_voice(std::span<const std::uint8_t> image, Duration erase_timeout = Duration::from_secs(20)) {
        return kelto_core::update_voice(image, *link.midi, *link.serial, reporter, T, erase_timeout);
    }
    // update_ui is given no MIDI connection, only the serial one.
    CoreStatus update_ui(std::span<const FlashSection> sections, Duration header_timeout = Duration::from_secs(20)) {
        return kelto_core::update_ui(sections, *link.serial, reporter, T, header_timeout);
    }
    // The voice image is expected to start at the bootloader's FLASH_START, so only the image's
    // own length is read back from there.
    Bytes voice_flash(std::size_t length) { return link.device.bootloader().flash(Stm32Bootloader::FLASH_START, length); }
    Bytes ui_flash(std::uint32_t address, std::size_t length) { return link.device.ui_board().flash(address, length); }

    SimulatedSerialLink link;
    RecordingReporter reporter;
};

// Three updates run one after another on the same link: the helper goes to the voice chip, both UI
// parts go to the board, then the voice firmware goes to the voice chip. The UI update depends on
// the state that the first voice update leaves the device in.
TEST_F(SerialProgramming, TheCarriedImagesEndUpInFlash) {
    ASSERT_TRUE(update_voice(firmware::VOICE_UPDATE_HELPER));
    EXPECT_EQ(voice_flash(firmware::VOICE_UPDATE_HELPER.size()), Bytes(firmware::VOICE_UPDATE_HELPER.begin(), firmware::VOICE_UPDATE_HELPER.end()));

    // StartVoice handed the line to the board, which now greets.
    const FlashSection sections[] = {{0, firmware::UI_FIRMWARE_PART1},
                                     {PRESET_ADDRESS, firmware::UI_FIRMWARE_PART2}};
    ASSERT_TRUE(update_ui(sections));
    EXPECT_EQ(ui_flash(0, firmware::UI_FIRMWARE_PART1.size()),
              Bytes(firmware::UI_FIRMWARE_PART1.begin(), firmware::UI_FIRMWARE_PART1.end()));
    EXPECT_EQ(ui_flash(PRESET_ADDRESS, firmware::UI_FIRMWARE_PART2.size()),
              Bytes(firmware::UI_FIRMWARE_PART2.begin(), firmware::UI_FIRMWARE_PART2.end()));
    const auto progress = reporter.progress();
    // Checks every progress value from the first two updates, not only the last one: each must lie
    // between 0 and 1.
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](float f) { return f >= 0 && f <= 1; }));

    ASSERT_TRUE(update_voice(firmware::VOICE_FIRMWARE));
    EXPECT_EQ(voice_flash(firmware::VOICE_FIRMWARE.size()),
              Bytes(firmware::VOICE_FIRMWARE.begin(), firmware::VOICE_FIRMWARE.end()));
    // The record covers both voice updates, so page 0 shows up twice, once for each voice update.
    EXPECT_THAT(link.device.bootloader().erased_pages(), ElementsAre(0, 0, 1, 2, 3, 4));
    // Each voice update sends StartVoiceBootloader before it writes and StartVoice after it.
    // Exactly four commands means update_ui sent none.
    EXPECT_THAT(link.midi_ports.commands(),
                ElementsAre(SysexCommand::StartVoiceBootloader, SysexCommand::StartVoice,
                            SysexCommand::StartVoiceBootloader, SysexCommand::StartVoice));
}

// Every step that expects an answer gets stray bytes before its answer at least once over the four
// runs. Each procedure has to skip them, still find the acknowledgement, and leave the flash
// exactly right.
TEST_F(SerialProgramming, StrayBytesBeforeAnAnswerAreSkipped) {
    for (auto step : {SerialStep::Sync, SerialStep::EraseCommand, SerialStep::EraseList, SerialStep::WriteAddress,
                      SerialStep::WriteData, SerialStep::UiGreeting, SerialStep::UiSectionHeader, SerialStep::UiChunk})
        link.device.inject({step, 1, FaultKind::StrayBytes});
    link.device.inject({SerialStep::Sync, 0, FaultKind::StrayBytes});
    link.device.inject({SerialStep::UiChunk, 0, FaultKind::StrayBytes});
    // Both lengths are longer than one chunk (600 bytes already make three), so the per-chunk
    // steps happen more than once within a single update.
    const Bytes image = pattern(1000, 1);
    const Bytes section = pattern(700, 2);
    const FlashSection sections[] = {{0x4000, section}};

    ASSERT_TRUE(update_voice(image));  // the first sync, erase and chunk meet stray bytes
    ASSERT_TRUE(update_ui(sections));
    ASSERT_TRUE(update_voice(image));  // the second ones
    ASSERT_TRUE(update_ui(sections));

    EXPECT_EQ(voice_flash(image.size()), image);
    EXPECT_EQ(ui_flash(0x4000, section.size()), section);
}

// The contrast with the fault tables: the same 600ms delay is fatal on WriteData and UiChunk,
// which are bound by T alone.
TEST_F(SerialProgramming, TheEraseAndSectionWaitsOutlastTheTimeOut) {
    // Twice T late, well within the fixed wait of the erase and the header.
    link.device.inject({SerialStep::EraseList, 0, FaultKind::Late, 600ms});
    link.device.inject({SerialStep::UiSectionHeader, 0, FaultKind::Late, 600ms});
    const Bytes image = pattern(600, 3);
    const FlashSection sections[] = {{0, image}};
    ASSERT_TRUE(update_voice(image));
    ASSERT_TRUE(update_ui(sections));
    EXPECT_EQ(voice_flash(image.size()), image);
    EXPECT_EQ(ui_flash(0, image.size()), image);
}

// The error category that a fault must produce; expect_error maps each value to one is_* check on
// the error.
enum class Expect { ConnectionError, Timeout, IoError };

// One injected fault, the error the update must end with, and the exact reporter trace up to the
// failure; name becomes the test-name suffix.
struct FaultCase {
    const char* name;
    SerialFault fault;
    Expect error;
    std::vector<std::string> calls;  // every reporter call, none after the failure
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The expected traces are built as prefixes: each stage copies the one before and adds its own
// calls, so a failure at a later step expects every earlier call and nothing after.
const std::vector<std::string> CONNECTING = {"status Connecting...", "progress 0", "busy true"};
// Takes calls by value, so the constant it extends is left unchanged.
std::vector<std::string> then(std::vector<std::string> calls, std::initializer_list<const char*> more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}
const auto ERASING = then(CONNECTING, {"status Erasing..."});
const auto PROGRAMMING = then(ERASING, {"status Programming...", "busy false"});
// A voice failure at the second chunk's address or data has seen exactly one more call than
// PROGRAMMING: a progress report of 0.
const auto ONE_CHUNK = then(PROGRAMMING, {"progress 0"});

// ASSERT_FALSE returns from this helper only, so if an update succeeds when it should have failed,
// the caller's later checks still run. A mismatched category also prints the error's diagnostic.
void expect_error(const CoreStatus& result, Expect expected) {
    ASSERT_FALSE(result);
    switch (expected) {
        case Expect::ConnectionError: EXPECT_TRUE(result.error().is_connection_error()) << result.error().diagnostic(); break;
        case Expect::Timeout: EXPECT_TRUE(result.error().is_timeout()) << result.error().diagnostic(); break;
        case Expect::IoError: EXPECT_TRUE(result.error().is_io_error()) << result.error().diagnostic(); break;
    }
}

// Reuses the fixture, so every parameter gets a fresh link and reporter.
class VoiceFaults : public SerialProgramming, public testing::WithParamInterface<FaultCase> {};

// Besides the error and the trace, a failed voice update must have sent only StartVoiceBootloader,
// never StartVoice.
TEST_P(VoiceFaults, EndTheUpdateWithTheirError) {
    link.device.inject(GetParam().fault);
    // With a fresh link, index 1 of a write step is its second occurrence, here the second of the
    // three chunks, after one progress report.
    const Bytes image = pattern(600, 4);  // three chunks
    expect_error(update_voice(image, Duration::from_millis(500)), GetParam().error);
    EXPECT_THAT(reporter.calls, ElementsAreArray(GetParam().calls));
    EXPECT_THAT(link.midi_ports.commands(), ElementsAre(SysexCommand::StartVoiceBootloader));
}

// Refuse ends in ConnectionError, Silence and a late data answer end in Timeout, and Disconnect
// ends in IoError. WriteCommand at index 0 fails before any progress, while the address and data
// steps at index 1 fail after one chunk.
INSTANTIATE_TEST_SUITE_P(
    AtEachStep, VoiceFaults,
    testing::Values(
        FaultCase{"SyncRefused", {SerialStep::Sync, 0, FaultKind::Refuse}, Expect::ConnectionError, CONNECTING},
        FaultCase{"SyncSilent", {SerialStep::Sync, 0, FaultKind::Silence}, Expect::Timeout, CONNECTING},
        FaultCase{"EraseCommandRefused", {SerialStep::EraseCommand, 0, FaultKind::Refuse}, Expect::ConnectionError, ERASING},
        FaultCase{"EraseCommandSilent", {SerialStep::EraseCommand, 0, FaultKind::Silence}, Expect::Timeout, ERASING},
        FaultCase{"EraseRefused", {SerialStep::EraseList, 0, FaultKind::Refuse}, Expect::ConnectionError, ERASING},
        FaultCase{"EraseSilent", {SerialStep::EraseList, 0, FaultKind::Silence}, Expect::Timeout, ERASING},
        FaultCase{"WriteCommandRefused", {SerialStep::WriteCommand, 0, FaultKind::Refuse}, Expect::ConnectionError, PROGRAMMING},
        FaultCase{"WriteCommandSilent", {SerialStep::WriteCommand, 0, FaultKind::Silence}, Expect::Timeout, PROGRAMMING},
        FaultCase{"AddressRefused", {SerialStep::WriteAddress, 1, FaultKind::Refuse}, Expect::ConnectionError, ONE_CHUNK},
        FaultCase{"AddressSilent", {SerialStep::WriteAddress, 1, FaultKind::Silence}, Expect::Timeout, ONE_CHUNK},
        FaultCase{"DataRefused", {SerialStep::WriteData, 1, FaultKind::Refuse}, Expect::ConnectionError, ONE_CHUNK},
        FaultCase{"DataSilent", {SerialStep::WriteData, 1, FaultKind::Silence}, Expect::Timeout, ONE_CHUNK},
        FaultCase{"DataTooLate", {SerialStep::WriteData, 1, FaultKind::Late, 600ms}, Expect::Timeout, ONE_CHUNK},
        FaultCase{"GoneAtSync", {SerialStep::Sync, 0, FaultKind::Disconnect}, Expect::IoError, CONNECTING},
        FaultCase{"GoneAtData", {SerialStep::WriteData, 1, FaultKind::Disconnect}, Expect::IoError, ONE_CHUNK}),
    [](const auto& info) { return std::string(info.param.name); });

// For the board procedure alone, with no voice update run first.
class UiFaults : public SerialProgramming, public testing::WithParamInterface<FaultCase> {};

// Only the error and the reporter trace are checked, since update_ui uses no MIDI.
TEST_P(UiFaults, EndTheUpdateWithTheirError) {
    link.device.inject(GetParam().fault);
    // Puts the simulated device into the board's personality directly; the fault is injected
    // before the switch.
    link.device.switch_to(SerialPersonality::UiBoard);
    const Bytes data = pattern(600, 5);  // three chunks
    const FlashSection sections[] = {{0, data}};
    expect_error(update_ui(sections, Duration::from_millis(500)), GetParam().error);
    EXPECT_THAT(reporter.calls, ElementsAreArray(GetParam().calls));
}

// After one chunk out of three, the board reports 1/3 as a float, which prints as 0.33333334; the
// voice procedure reports 0 at the same point.
const auto UI_ONE_CHUNK = then(PROGRAMMING, {"progress 0.33333334"});

// Disconnect still ends in IoError, and the 500 ms header wait keeps the Header cases short.
INSTANTIATE_TEST_SUITE_P(
    AtEachStep, UiFaults,
    // The board has no refusal: whatever else it says, the answer never comes.
    testing::Values(
        FaultCase{"GreetingRefused", {SerialStep::UiGreeting, 0, FaultKind::Refuse}, Expect::Timeout, CONNECTING},
        FaultCase{"GreetingSilent", {SerialStep::UiGreeting, 0, FaultKind::Silence}, Expect::Timeout, CONNECTING},
        FaultCase{"HeaderRefused", {SerialStep::UiSectionHeader, 0, FaultKind::Refuse}, Expect::Timeout, ERASING},
        FaultCase{"HeaderSilent", {SerialStep::UiSectionHeader, 0, FaultKind::Silence}, Expect::Timeout, ERASING},
        FaultCase{"ChunkRefused", {SerialStep::UiChunk, 1, FaultKind::Refuse}, Expect::Timeout, UI_ONE_CHUNK},
        FaultCase{"ChunkSilent", {SerialStep::UiChunk, 1, FaultKind::Silence}, Expect::Timeout, UI_ONE_CHUNK},
        FaultCase{"ChunkTooLate", {SerialStep::UiChunk, 1, FaultKind::Late, 600ms}, Expect::Timeout, UI_ONE_CHUNK},
        FaultCase{"GoneAtGreeting", {SerialStep::UiGreeting, 0, FaultKind::Disconnect}, Expect::IoError, CONNECTING},
        FaultCase{"GoneAtChunk", {SerialStep::UiChunk, 1, FaultKind::Disconnect}, Expect::IoError, UI_ONE_CHUNK}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
