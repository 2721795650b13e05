/*
 * Checks update_ui's exact bytes on the wire, its reporter calls and log records against
 * ScriptedSerialPorts, an in-memory port whose answers each test queues. The expected bytes show
 * the layout: a 4-byte little-endian section count, then for each section a 4-byte address and a
 * 4-byte length followed by the data. The board answers '1' to the greeting, to each header and to
 * each 256-byte chunk. The last tests check that each wait ends only by its own clock on a line
 * that keeps sending other bytes, and that wait_ui_ack skips any byte other than '1'.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelto_core/ui_update.hpp"
#include "support/log_capture.hpp"
#include "support/recording_reporter.hpp"
#include "support/scripted_serial_ports.hpp"

namespace {

using kelto_core::Duration;
using kelto_core::FlashSection;
using kelto_core::SerialConnection;
using quorvell::testing::LogCapture;
using quorvell::testing::RecordingReporter;
using quorvell::testing::ScriptedSerialPorts;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// update_ui against a port in memory that says "1" to everything.
class UiUpdateWire : public testing::Test {
protected:
    void SetUp() override {
        // A 10 ms port timeout; the 100 queued '1' bytes are more acknowledgements than any case
        // here needs.
        serial.emplace(quorvell::testing::open_instrument(ports, Duration::from_millis(10)));
        ports.state->incoming = {Bytes(100, '1')};
    }

    kelto_core::CoreStatus run(const std::vector<FlashSection>& sections) {
        // Uses a one-second answer wait and the default header wait.
        return kelto_core::update_ui(sections, *serial, reporter, Duration::from_secs(1));
    }

    ScriptedSerialPorts ports;
    std::optional<SerialConnection> serial;
    RecordingReporter reporter;
};

// Byte i is i mod 256, and 257 bytes are one full 256-byte chunk plus one byte, so the section
// takes two chunks.
const Bytes DATA_257 = [] {
    Bytes b(257);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}();

TEST_F(UiUpdateWire, OneSectionOfTwoChunks) {
    LogCapture log;
    ASSERT_TRUE(run({{0, DATA_257}}));

    // The count is 1, the address is 0 and the length is 257 = 0x0101 little-endian; the data then
    // follows unbroken, so the chunking shows only in the progress reports, 0.5 and then 1.
    EXPECT_EQ(ports.state->written, concat({{1, 0, 0, 0}, {0, 0, 0, 0, 0x01, 0x01, 0, 0}, DATA_257}));
    EXPECT_THAT(reporter.calls, ElementsAre("status Connecting...", "progress 0", "busy true", "status Erasing...",
                                            "status Programming...", "busy false", "progress 0.5", "progress 1",
                                            "progress 1"));
    // The DEBUG record falls between erasing and programming, while the board's answer to the
    // header is awaited.
    EXPECT_THAT(log.lines(), ElementsAre("INFO [kelto_core::firmware_update] Connecting to UI",
                                         "INFO [kelto_core::firmware_update] Erasing UI",
                                         "DEBUG [kelto_core::firmware_update] Waiting for UI",
                                         "INFO [kelto_core::firmware_update] Programming UI"));
}

TEST_F(UiUpdateWire, SectionsOfOtherShapes) {
    const Bytes data_256(256, 0xAB);
    const Bytes data_300(300, 0xCD);
    struct Case {
        const char* name;
        std::vector<FlashSection> sections;
        Bytes wire;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> opening = {"status Connecting...", "progress 0", "busy true", "status Erasing..."};
    auto with_opening = [&](std::vector<std::string> rest) {
        auto calls = opening;
        calls.insert(calls.end(), rest.begin(), rest.end());
        return calls;
    };
    // One chunk exactly: address 0x1000 is written 00 10 00 00 and length 256 is written 00 01 00
    // 00. An empty section sends its header only and no chunk. With no sections, only the count 0
    // goes out and Programming is never reported. For 300 bytes, the length 0x12C is written 2C 01
    // 00 00, and 300 = 256 + 44.
    const Case cases[] = {
        {"one chunk exactly",
         {{0x1000, data_256}},
         concat({{1, 0, 0, 0}, {0, 0x10, 0, 0, 0, 1, 0, 0}, data_256}),
         with_opening({"status Programming...", "busy false", "progress 1", "progress 1"})},
        {"a section without data",
         {{0x11B000, {}}},
         {1, 0, 0, 0, 0, 0xB0, 0x11, 0, 0, 0, 0, 0},
         with_opening({"status Programming...", "busy false", "progress 1"})},
        {"no sections", {}, {0, 0, 0, 0}, with_opening({"progress 1"})},
        // Each section ends in a short chunk: four chunks where the bytes
        // alone would make three.
        {"two sections of 300 bytes",
         {{0, data_300}, {0x800, data_300}},
         concat({{2, 0, 0, 0}, {0, 0, 0, 0, 0x2C, 1, 0, 0}, data_300, {0, 8, 0, 0, 0x2C, 1, 0, 0}, data_300}),
         with_opening({"status Programming...", "busy false", "progress 0.25", "progress 0.5",
                       "status Programming...", "busy false", "progress 0.75", "progress 1", "progress 1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's port and reporter are shared by every case in this loop, so what was
        // written, the queued answers and the recorded calls are reset before each case.
        ports.state->written.clear();
        ports.state->incoming = {Bytes(100, '1')};
        reporter.calls.clear();
        ASSERT_TRUE(run(c.sections));
        EXPECT_EQ(ports.state->written, c.wire);
        EXPECT_THAT(reporter.calls, ElementsAreArray(c.calls));
    }
}

// Each of the board's waits on a line that never falls silent: from some
// point on it only babbles zeros, never "1". Every byte read keeps the port
// busy, so only the wait's own clock can end it, and it must, with Timeout,
// once that wait (and not another) has passed.
TEST(UiUpdate, ALineThatNeverFallsSilentEndsEachWaitInTimeout) {
    using namespace std::chrono_literals;
    constexpr Duration T = Duration::from_millis(300);
    // Far apart, so that a wait that took the other's time shows whatever the
    // machine's load.
    constexpr Duration HEADER_WAIT = Duration::from_secs(3);
    const Bytes data(10, 0x42);
    struct Case {
        const char* wait;
        Bytes answered;  // the acknowledgements before the babbling starts
        std::chrono::milliseconds after;
        Bytes written;
    };
    // Expected bytes for one section at 0x1000 of 10 bytes.
    const Bytes count = {1, 0, 0, 0};
    const Bytes header = {0, 0x10, 0, 0, 10, 0, 0, 0};
    // greeting: nothing has been written, since the count waits for the greeting. section header:
    // one '1' passes the greeting, then the header's 3000ms wait runs out. chunk: a second '1'
    // passes the header, then the data's 300ms wait runs out.
    const Case cases[] = {
        {"greeting", {}, 300ms, {}},
        {"section header", {'1'}, 3000ms, concat({count, header})},
        {"chunk", {'1', '1'}, 300ms, concat({count, header, data})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        ScriptedSerialPorts ports;
        auto serial = quorvell::testing::open_instrument(ports, Duration::from_millis(10));
        // Only this case's acknowledgements come before the babbling starts.
        ports.state->incoming.clear();
        if (!c.answered.empty()) ports.state->incoming.push_back(c.answered);
        ports.state->babbling = true;
        RecordingReporter reporter;

        const auto start = std::chrono::steady_clock::now();
        const FlashSection sections[] = {{0x1000, data}};
        auto result = kelto_core::update_ui(sections, serial, reporter, T, HEADER_WAIT);
        const auto took = std::chrono::steady_clock::now() - start;

        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_timeout()) << result.error().diagnostic();
        EXPECT_GE(took, c.after);
        // The 2000ms margin is smaller than the gap between the two waits, so a chunk wait that
        // ran on the header's clock would fail here.
        EXPECT_LT(took, c.after + 2000ms);
        EXPECT_EQ(ports.state->written, c.written);
    }
}

TEST_F(UiUpdateWire, WaitSkipsOtherBytesAndNeedsNoRefusal) {
    // 0x00, 0x1F, 0x79 and even '0' are skipped rather than taken as a refusal; the wait returns
    // on the '1', and the queue ends up drained.
    ports.state->incoming = {Bytes{0x00, 0x1F, 0x79, '0', '1'}};
    ASSERT_TRUE(kelto_core::wait_ui_ack(*serial, Duration::from_secs(1)));
    EXPECT_TRUE(ports.state->incoming.empty());
}

}  // namespace
