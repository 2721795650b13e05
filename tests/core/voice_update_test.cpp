/*
 * Tests update_voice against an in-memory serial port and MIDI ports that record what they are
 * sent. The fixture opens both connections once; each run rescripts the port and clears what it
 * has recorded. The tests then compare the exact bytes written, the reporter's calls, the MIDI
 * commands and the log lines against hand-built expectations: chunk framing and checksums, the
 * erase list derived from the image length, progress steps, and refusal of an empty image. A final
 * test, outside the fixture, shows that a line that never falls silent ends in a timeout after
 * only the sync byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelto_core/voice_update.hpp"
#include "support/log_capture.hpp"
#include "support/recording_midi_ports.hpp"
#include "support/recording_reporter.hpp"
#include "support/scripted_serial_ports.hpp"

namespace {

using kelto_core::Duration;
using kelto_core::SerialConnection;
using kelto_core::SysexCommand;
using quorvell::testing::LogCapture;
using quorvell::testing::RecordingMidiPorts;
using quorvell::testing::RecordingReporter;
using quorvell::testing::ScriptedSerialPorts;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// update_voice against a port in memory that acknowledges everything: the
// bytes it sends, what it reports and what it logs.
class VoiceUpdateWire : public testing::Test {
protected:
    void SetUp() override {
        // The 10 ms port time-out is what each scripted TimedOut and each empty read costs, which
        // keeps runs short.
        serial.emplace(quorvell::testing::open_instrument(ports, Duration::from_millis(10)));
        auto connected = kelto_core::MidiConnection::open(midi_ports, {});
        // A failed ASSERT in SetUp stops the test before its body, so the body can dereference
        // midi without checking it.
        ASSERT_TRUE(connected);
        midi.emplace(std::move(connected).value());
    }

    // Can be called several times in one test; each call resets the script, the written bytes and
    // the log capture. The reporter is not reset, so its calls pile up across runs.
    kelto_core::CoreStatus run(const Bytes& image) {
        // The drain after StartVoiceBootloader meets a silent line, then
        // every answer is an ACK.
        ports.state->incoming = {kelto_core::SerialError{kelto_core::SerialError::Kind::TimedOut, {}, "silent"},
                                 Bytes(10000, 0x79)};
        // Without this, a second run's bytes would follow the first run's, and written(0, …) would
        // read the old run.
        ports.state->written.clear();
        log.emplace();
        return kelto_core::update_voice(image, *midi, *serial, reporter, Duration::from_secs(1));
    }

    // Precondition: from + count must not exceed the bytes written, since no bounds are checked.
    Bytes written(std::size_t from, std::size_t count) const {
        const auto& w = ports.state->written;
        return {w.begin() + static_cast<std::ptrdiff_t>(from), w.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }

    ScriptedSerialPorts ports;
    RecordingMidiPorts midi_ports;
    std::optional<SerialConnection> serial;
    std::optional<kelto_core::MidiConnection> midi;
    RecordingReporter reporter;
    std::optional<LogCapture> log;
};

Bytes counting(std::size_t length) {
    Bytes image(length);
    // Values wrap modulo 256 so the bytes differ from one another: i = 1 gives 10, i = 37 gives
    // 262 - 256 = 6.
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

TEST_F(VoiceUpdateWire, ImageOfTwoChunks) {
    const Bytes image = counting(257);
    ASSERT_TRUE(run(image));

    // The seed 0xFF is the length byte of a 256-byte chunk (count minus one), so this is the XOR
    // of the length and the data.
    std::uint8_t checksum = 0xFF;
    for (std::size_t i = 0; i < 256; ++i) checksum ^= image[i];
    const Bytes head = {0x7F, 0x44, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00,   // sync, erase unit 0
                        0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF};  // first chunk, 256 bytes
    // The second chunk holds one byte, so its length byte is 0x00 and its checksum is 0x00 XOR
    // image[256], which is image[256] itself.
    const Bytes tail = {checksum, 0x31, 0xCE, 0x08, 0x00, 0x01, 0x00, 0x09, 0x00, image[256], image[256]};
    Bytes expected(head);
    expected.insert(expected.end(), image.begin(), image.begin() + 256);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ports.state->written, expected);

    EXPECT_THAT(reporter.calls, ElementsAre("status Connecting...", "progress 0", "busy true", "status Erasing...",
                                            "status Programming...", "busy false", "progress 0", "progress 1"));
    EXPECT_THAT(midi_ports.commands(), ElementsAre(SysexCommand::StartVoiceBootloader, SysexCommand::StartVoice));
    EXPECT_THAT(log->lines(), ElementsAre("INFO [kelto_core::firmware_update] Connecting to voice",
                                          "DEBUG [kelto_core::firmware_update] Starting bootloader",
                                          "DEBUG [kelto_core::firmware_update] Connecting to bootloader",
                                          "INFO [kelto_core::firmware_update] Erasing voice: 1 pages",
                                          "DEBUG [kelto_core::firmware_update] Sending checksum",
                                          "DEBUG [kelto_core::firmware_update] Waiting for voice",
                                          "INFO [kelto_core::firmware_update] Programming voice",
                                          "DEBUG [kelto_core::firmware_update] Starting voice"));
}

// Each erase unit covers 0x20000 bytes, so one byte past a unit adds a page. The list is the page
// count minus one in two bytes, then the page numbers, then their XOR: for 0x60001,
// 0x03^0x01^0x02^0x03 = 0x03.
TEST_F(VoiceUpdateWire, EraseListCoversTheUnitsTheImageTouches) {
    struct Case {
        std::size_t length;
        Bytes erase_list;
        const char* log_line;
    };
    const Case cases[] = {
        {0x20000, {0x00, 0x00, 0x00, 0x00, 0x00}, "INFO [kelto_core::firmware_update] Erasing voice: 1 pages"},
        {0x20001, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, "INFO [kelto_core::firmware_update] Erasing voice: 2 pages"},
        {0x60001, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x03},
         "INFO [kelto_core::firmware_update] Erasing voice: 4 pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(run(Bytes(c.length, 0x5A)));
        EXPECT_EQ(written(0, 3), (Bytes{0x7F, 0x44, 0xBB}));
        EXPECT_EQ(written(3, c.erase_list.size()), c.erase_list);
        EXPECT_EQ(written(3 + c.erase_list.size(), 2), (Bytes{0x31, 0xCE}));
        // Index 3 is the erase line, because each run starts a fresh capture.
        EXPECT_EQ(log->lines().at(3), c.log_line);
    }
}

TEST_F(VoiceUpdateWire, ProgressRunsFromZeroToOneOverTheChunks) {
    ASSERT_TRUE(run(counting(5 * 256)));
    // The leading 0 comes from Connecting; after that, chunk i of n reports i/(n-1), so 5 chunks
    // give 0, 0.25 … 1.
    EXPECT_THAT(reporter.progress(), ElementsAre(0, 0, 0.25, 0.5, 0.75, 1));
}

TEST_F(VoiceUpdateWire, AnImageOfOneChunkEndsAtOne) {
    ASSERT_TRUE(run(counting(256)));
    // With one chunk, i/(n-1) would divide by zero; the single chunk reports 1 instead.
    EXPECT_THAT(reporter.progress(), ElementsAre(0, 1));
}

TEST_F(VoiceUpdateWire, AnEmptyImageIsRefusedBeforeAnythingIsSent) {
    auto result = run({});
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is_io_error());
    EXPECT_EQ(result.error().io_error()->kind, kelto_core::SerialError::Kind::InvalidInput);
    EXPECT_TRUE(ports.state->written.empty());
    EXPECT_TRUE(midi_ports.sent.empty());
    EXPECT_TRUE(reporter.calls.empty());
}

TEST(VoiceUpdate, ALineThatNeverFallsSilentEndsInTimeout) {
    ScriptedSerialPorts ports;
    auto serial = quorvell::testing::open_instrument(ports, Duration::from_millis(10));
    RecordingMidiPorts midi_ports;
    auto midi = kelto_core::MidiConnection::open(midi_ports, {});
    ASSERT_TRUE(midi);
    RecordingReporter reporter;
    // From StartVoiceBootloader on the device babbles zeros: the drain gives
    // up after ten port time-outs and the synchronisation is never answered.
    ports.state->babbling = true;

    // 200 ms is the whole deadline; the sync byte 0x7F is written once and never acknowledged.
    auto result = kelto_core::update_voice(Bytes(10, 1), *midi, serial, reporter, Duration::from_millis(200));

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_timeout());
    EXPECT_EQ(ports.state->written, Bytes{0x7F});
}

}  // namespace
