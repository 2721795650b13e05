/*
 * Tests MidiConnection against SimulatedMidi, which records every port open and close and every
 * sent message as events, while LogCapture collects the log lines the connection writes. Opening
 * chooses one input port and one output port by name and keeps the handler alive for as long as
 * the input is open. When opening fails with DeviceNotFoundError or ConnectionError, no port is
 * left open and the handler is released. Each SysexCommand is sent as one fixed message, a failed
 * send leaves the pair usable, and destroying the pair closes the input before the output.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kelto_core/midi_connection.hpp>

#include "sim/simulated_midi.hpp"
#include "support/log_capture.hpp"

namespace {

using kelto_core::MidiConnection;
using kelto_core::SysexCommand;
using quorvell::sim::MidiMessage;
using quorvell::sim::SimulatedMidi;
using quorvell::testing::LogCapture;
using Names = std::vector<std::optional<std::string>>;

// The first line is logged before an input is looked for, and the second only once an input
// matched and an output is looked for; the failure tests rely on exactly this order.
const std::string OPENING_INPUT = "TRACE [kelto_core::midi_connection] Opening MIDI input";
const std::string OPENING_OUTPUT = "TRACE [kelto_core::midi_connection] Opening MIDI output";

// A handler that holds something, so a test can tell when it is released.
kelto_core::MidiHandler holding_handler(const std::shared_ptr<int>& held) {
    // The lambda captures its own copy of the shared_ptr, so `held.use_count()` reads 2 while some
    // copy of the handler is alive and 1 once every copy is gone.
    return [held](double, std::span<const std::uint8_t>) {};
}

// One port-list scenario: `what` labels the case in a failure trace, and a nullopt in `inputs` or
// `outputs` stands for a port whose name could not be read.
struct PortCase {
    const char* what;
    Names inputs;
    Names outputs;
    // The ports opened (input, output), or none: DeviceNotFoundError.
    std::optional<std::pair<int, int>> opened;
};

TEST(MidiConnectionOpen, TakesTheFirstPortOfEachListWhoseNameBeginsWithTheInstrumentsName) {
    // Matching is case-sensitive and anchored at the start of the name, as the letter-case and
    // found-elsewhere rows show, and a name shorter than the instrument's never matches. Each list
    // is searched on its own, so in the two-instrument row the input is index 1 and the output is
    // index 0.
    const std::vector<PortCase> cases = {
        {"exact name", {"Korvanta 6"}, {"Korvanta 6"}, std::pair{0, 0}},
        {"longer name", {"Korvanta 6 MIDI 1"}, {"Korvanta 6:Korvanta 6 MIDI 1 24:0"}, std::pair{0, 0}},
        {"other letter case", {"korvanta 6 MIDI 1"}, {"KORVANTA 6"}, std::nullopt},
        {"name found elsewhere", {"USB Korvanta 6"}, {"USB Korvanta 6"}, std::nullopt},
        {"shorter than ten bytes", {"Korvanta "}, {"Korvanta"}, std::nullopt},
        {"unreadable name, then a match", {std::nullopt, "Korvanta 6 MIDI 1"},
         {std::nullopt, "Korvanta 6 MIDI 1"}, std::pair{1, 1}},
        {"two instruments: first listed, each list on its own",
         {"Through", "Korvanta 6 A", "Korvanta 6 B"}, {"Korvanta 6 B", "Korvanta 6 A"}, std::pair{1, 0}},
        {"no ports at all", {}, {}, std::nullopt},
        {"input without output", {"Korvanta 6 MIDI 1"}, {"Through"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh simulator, log capture and held pointer for each row keep events, lines and
        // reference counts from carrying over between cases.
        SimulatedMidi sim;
        sim.set_input_ports(c.inputs);
        sim.set_output_ports(c.outputs);
        LogCapture log;
        auto held = std::make_shared<int>();

        auto midi = MidiConnection::open(sim, holding_handler(held));

        if (c.opened) {
            ASSERT_TRUE(midi);
            EXPECT_EQ(sim.events(), (std::vector<std::string>{
                                        "open input " + std::to_string(c.opened->first),
                                        "open output " + std::to_string(c.opened->second)}));
            // The count is 2 because the test's `held` and the copy inside the handler now owned
            // by the open input are both alive.
            EXPECT_EQ(held.use_count(), 2) << "the open input owns the handler";
            // Both connections are registered under the bare instrument name, even when the listed
            // port name is longer.
            EXPECT_EQ(sim.connection_names(), (std::vector<std::string>{"Korvanta 6", "Korvanta 6"}));
            EXPECT_EQ(log.lines(), (std::vector<std::string>{OPENING_INPUT, OPENING_OUTPUT}));
        } else {
            ASSERT_FALSE(midi);
            EXPECT_EQ(midi.error().diagnostic(), "DeviceNotFoundError");
            EXPECT_EQ(sim.open_inputs(), 0u);
            EXPECT_EQ(sim.open_outputs(), 0u);
            EXPECT_EQ(held.use_count(), 1) << "the handler is released when open fails";
            // A matched input leaves open and close events behind, so a non-empty event list means
            // the output search ran and its log line was written.
            bool input_matched = !sim.events().empty();
            auto expected_lines = input_matched ? std::vector<std::string>{OPENING_INPUT, OPENING_OUTPUT}
                                                : std::vector<std::string>{OPENING_INPUT};
            EXPECT_EQ(log.lines(), expected_lines);
        }
    }
}

// The default input list offers a matching input at index 0, but the only output is a through
// port, so open must close that input again before it fails.
TEST(MidiConnectionOpen, InputWithoutOutputClosesTheInputAgain) {
    SimulatedMidi sim;
    sim.set_output_ports({"Midi Through Port-0"});
    auto midi = MidiConnection::open(sim, nullptr);
    ASSERT_FALSE(midi);
    EXPECT_EQ(sim.events(), (std::vector<std::string>{"open input 0", "close input 0"}));
}

TEST(MidiConnectionOpen, AFailedConnectIsAConnectionErrorLoggedWithTheServicesText) {
    // A connect failure on either side yields ConnectionError, and the service's text is logged as
    // a line of its own. When the output fails, the input that was already opened is closed again,
    // so both open counts return to zero.
    for (bool input_fails : {true, false}) {
        SCOPED_TRACE(input_fails ? "input" : "output");
        SimulatedMidi sim;
        if (input_fails)
            sim.fail_next_input_connect("port busy");
        else
            sim.fail_next_output_connect("port busy");
        LogCapture log;
        auto held = std::make_shared<int>();

        auto midi = MidiConnection::open(sim, holding_handler(held));

        ASSERT_FALSE(midi);
        EXPECT_EQ(midi.error().diagnostic(), "ConnectionError");
        EXPECT_EQ(held.use_count(), 1);
        EXPECT_EQ(sim.open_inputs(), 0u);
        EXPECT_EQ(sim.open_outputs(), 0u);
        auto expected = input_fails
                            ? std::vector<std::string>{OPENING_INPUT,
                                                       "TRACE [kelto_core::midi_connection] port busy"}
                            : std::vector<std::string>{OPENING_INPUT, OPENING_OUTPUT,
                                                       "TRACE [kelto_core::midi_connection] port busy"};
        EXPECT_EQ(log.lines(), expected);
    }
}

// Messages are compared in order, so a command that sent extra bytes, or was split into two
// messages, would show up as a mismatch; the five commands differ only in the byte before the
// final 0xF7.
TEST(MidiConnection, EachCommandIsExactlyItsEightByteMessage) {
    const std::vector<std::pair<SysexCommand, MidiMessage>> commands = {
        {SysexCommand::BootUsbMassStorage, {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x00, 0xF7}},
        {SysexCommand::StartVoiceBootloader, {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x01, 0xF7}},
        {SysexCommand::StartVoice, {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x02, 0xF7}},
        {SysexCommand::RestoreUsbMidi, {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x03, 0xF7}},
        {SysexCommand::RequestVersion, {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x04, 0xF7}},
    };
    SimulatedMidi sim;
    sim.set_version_replies({});
    auto midi = MidiConnection::open(sim, nullptr);
    ASSERT_TRUE(midi);
    std::vector<MidiMessage> expected;
    for (const auto& [command, bytes] : commands) {
        EXPECT_TRUE(midi->send_command(command));
        expected.push_back(bytes);
    }
    EXPECT_EQ(sim.sent_messages(), expected);
}

TEST(MidiConnection, AFailedSendLeavesThePairUsableAndDestroyingItClosesInputThenOutput) {
    SimulatedMidi sim;
    auto held = std::make_shared<int>();
    {
        auto midi = MidiConnection::open(sim, holding_handler(held));
        ASSERT_TRUE(midi);
        // The scripted failure affects only the next send: the second, identical send succeeds and
        // is the only one the simulator records as received.
        sim.fail_next_send({kelto_core::MidiSendError::Kind::Other, "device busy"});

        auto failed = midi->send_command(SysexCommand::RestoreUsbMidi);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().diagnostic(), "Other: device busy");

        EXPECT_TRUE(midi->send_command(SysexCommand::RestoreUsbMidi));
        EXPECT_EQ(sim.received_commands(), std::vector{SysexCommand::RestoreUsbMidi});
    }
    // The inner scope destroyed the connection, and this event list checks that the input was
    // closed before the output.
    EXPECT_EQ(sim.events(), (std::vector<std::string>{"open input 0", "open output 0", "close input 0",
                                                      "close output 0"}));
    EXPECT_EQ(held.use_count(), 1);
}

TEST(MidiConnection, TheHandlerSeesEveryIncomingMessage) {
    using namespace quorvell::sim;
    SimulatedMidi sim;
    std::mutex mutex;
    std::vector<MidiMessage> seen;
    // Pushes are guarded by the mutex, and the test takes the same lock before comparing.
    // wait_until_delivered first ensures that all four messages have been handed to the handler.
    auto midi = MidiConnection::open(sim, [&](double, std::span<const std::uint8_t> message) {
        std::lock_guard lock(mutex);
        seen.emplace_back(message.begin(), message.end());
    });
    ASSERT_TRUE(midi);
    const std::vector<MidiMessage> traffic = {TIMING_CLOCK, NOTE_ON, ACTIVE_SENSING,
                                              version_reply(7, "V1.4")};
    for (const auto& message : traffic) sim.send_to_computer(message);
    sim.wait_until_delivered();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, traffic);
}

}  // namespace
