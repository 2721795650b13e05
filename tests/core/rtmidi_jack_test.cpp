// The RtMidi adapter against a real MIDI service: a JACK server of each
// test's own, on the dummy back end, with a small RtMidi client in the
// instrument's place. (The machines that run the tests have no ALSA
// sequencer, and the program's own service is tested only for what it does
// without one.)

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <RtMidi.h>

#include <kelto_core/midi_connection.hpp>
#include <kelto_core/rtmidi_ports.hpp>

#include "sim/simulated_midi.hpp"
#include "support/jack_server.hpp"
#include "support/watchdog.hpp"

namespace {

using kelto_core::MidiConnection;
using kelto_core::RtMidiApi;
using kelto_core::RtMidiPorts;
using kelto_core::SysexCommand;
using quorvell::sim::MidiMessage;
using quorvell::testing::JackServer;
using quorvell::testing::unique_jack_name;
using quorvell::testing::Watchdog;
using namespace std::chrono_literals;

// A round trip takes about 10 ms; this allows for a machine busy with the
// rest of the suite.
constexpr auto DELIVERY_LIMIT = 5s;
// Ends a test that hangs in the service.
constexpr auto TEST_LIMIT = 60s;

std::string hex(const MidiMessage& message) {
    std::ostringstream text;
    for (auto byte : message) text << std::hex << std::setw(2) << std::setfill('0') << int(byte) << ' ';
    return text.str();
}

MidiMessage command_bytes(SysexCommand command) {
    auto bytes = kelto_core::sysex_message(command);
    return MidiMessage(bytes.begin(), bytes.end());
}

// Messages as they arrive on the service's thread, for the test's thread.
class MessageLog {
public:
    void add(std::span<const std::uint8_t> message) {
        {
            std::lock_guard lock(mutex_);
            messages_.emplace_back(message.begin(), message.end());
        }
        arrived_.notify_all();
    }
    // True once `count` messages have arrived, false when the limit passed first.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = DELIVERY_LIMIT) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }
    std::vector<MidiMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<MidiMessage> messages_;
};

// The instrument's USB MIDI side as JACK shows it: a port it sends on and a
// port it listens on, each of its own client named `stem` and more. It
// records all it hears; the test makes it talk.
class JackInstrument {
public:
    explicit JackInstrument(const std::string& stem)
        : sender_name_(unique_jack_name(stem + " out")), listener_name_(unique_jack_name(stem + " in")) {
        out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, sender_name_);
        out_->openVirtualPort("MIDI");
        in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, listener_name_);
        in_->ignoreTypes(false, false, false);
        in_->setCallback(&JackInstrument::hear, this);
        in_->openVirtualPort("MIDI");
    }

    // RtMidi's JACK output frees its ring buffer before it closes its client:
    // destroyed while JACK's thread was sending, it crashed the process 7
    // times in 1,500 runs. Both ports closed first, a pause for the cycle in
    // flight, then the input destroyed first, made that go away.
    ~JackInstrument() {
        in_->closePort();
        out_->closePort();
        std::this_thread::sleep_for(50ms);
        in_.reset();
        out_.reset();
    }

    // Full JACK names, as the computer lists them.
    std::string sending_port() const { return sender_name_ + ":MIDI"; }
    std::string listening_port() const { return listener_name_ + ":MIDI"; }

    void send(const MidiMessage& message) { out_->sendMessage(&message); }
    MessageLog& heard() { return heard_; }

private:
    static void hear(double, std::vector<unsigned char>* message, void* self) {
        static_cast<JackInstrument*>(self)->heard_.add(*message);
    }

    std::string sender_name_;
    std::string listener_name_;
    MessageLog heard_;  // before the clients: outlives their callbacks
    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<RtMidiIn> in_;
};

kelto_core::MidiHandler recording_to(std::shared_ptr<MessageLog> log) {
    return [log](double, std::span<const std::uint8_t> message) { log->add(message); };
}

class RtMidiOverJack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ready()) << "jackd did not start; it printed:\n" << server_.output();
        instrument_ = std::make_unique<JackInstrument>("Korvanta 6");
    }

    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "jackd printed:\n%s\n", server_.output().c_str());
    }

    // Proves both links of an open pair: a version request reaches the
    // instrument, and its reply reaches the handler's log.
    void round_trip(MidiConnection& midi, MessageLog& log) {
        std::size_t heard = instrument_->heard().messages().size();
        std::size_t logged = log.messages().size();
        ASSERT_TRUE(midi.send_command(SysexCommand::RequestVersion));
        ASSERT_TRUE(instrument_->heard().wait_for(heard + 1)) << "the request never reached the instrument";
        EXPECT_EQ(hex(instrument_->heard().messages().back()), hex(command_bytes(SysexCommand::RequestVersion)));
        auto reply = quorvell::sim::version_reply(0x1234, "V1.4");
        instrument_->send(reply);
        ASSERT_TRUE(log.wait_for(logged + 1)) << "the reply never reached the handler";
        EXPECT_EQ(hex(log.messages().back()), hex(reply));
    }

    Watchdog watchdog_{TEST_LIMIT};
    JackServer server_;
    // Named apart from every other test's: see unique_jack_name.
    RtMidiPorts ports_{RtMidiApi::Jack, unique_jack_name("Tavelmorrance Updater")};
    std::unique_ptr<JackInstrument> instrument_;
};

TEST_F(RtMidiOverJack, ListsPortsByFullNameAndOpensThePairWhoseNamesBeginWithTheInstruments) {
    instrument_.reset();
    // Listed before the instrument: names that hold its name elsewhere than
    // at their start, or in other letter case.
    JackInstrument other_case("korvanta 6");
    JackInstrument inside("USB Korvanta 6");
    JackInstrument no_space("Korvanta6");
    instrument_ = std::make_unique<JackInstrument>("Korvanta 6");

    using Names = std::vector<std::optional<std::string>>;
    EXPECT_EQ(ports_.input_port_names(), (Names{other_case.sending_port(), inside.sending_port(),
                                                no_space.sending_port(), instrument_->sending_port()}));
    EXPECT_EQ(ports_.output_port_names(), (Names{other_case.listening_port(), inside.listening_port(),
                                                 no_space.listening_port(), instrument_->listening_port()}));

    auto log = std::make_shared<MessageLog>();
    auto midi = MidiConnection::open(ports_, recording_to(log));
    ASSERT_TRUE(midi) << midi.error().diagnostic();
    // Anything the look-alikes send must not reach the handler.
    for (auto* look_alike : {&other_case, &inside, &no_space}) look_alike->send(quorvell::sim::NOTE_ON);
    round_trip(*midi, *log);
    EXPECT_EQ(log->messages().size(), 1u) << "a look-alike's port was opened";
    for (auto* look_alike : {&other_case, &inside, &no_space})
        EXPECT_TRUE(look_alike->heard().messages().empty()) << "a look-alike's port was opened";
}

TEST_F(RtMidiOverJack, DeliversEveryClassOfIncomingMessageWholeAndInOrder) {
    MidiMessage long_sysex(kelto_core::SYSEX_PREFIX.begin(), kelto_core::SYSEX_PREFIX.end());
    for (int i = 0; long_sysex.size() < 299; ++i) long_sysex.push_back(static_cast<std::uint8_t>(i & 0x7F));
    long_sysex.push_back(0xF7);
    struct Case {
        const char* what;
        MidiMessage message;
    };
    const std::vector<Case> traffic = {
        {"version reply (System Exclusive)", quorvell::sim::version_reply(0xFEDCBA9876543210, "V1.4")},
        {"timing clock", quorvell::sim::TIMING_CLOCK},
        {"time code quarter frame", {0xF1, 0x35}},
        {"active sensing", quorvell::sim::ACTIVE_SENSING},
        {"note on", quorvell::sim::NOTE_ON},
        {"start", {0xFA}},
        {"300-byte System Exclusive", long_sysex},
        {"song position", {0xF2, 0x10, 0x02}},
        {"stop", {0xFC}},
        {"short System Exclusive", {0xF0, 0x7D, 0x01, 0xF7}},
    };
    auto log = std::make_shared<MessageLog>();
    auto midi = MidiConnection::open(ports_, recording_to(log));
    ASSERT_TRUE(midi) << midi.error().diagnostic();
    round_trip(*midi, *log);

    for (const auto& c : traffic) instrument_->send(c.message);
    // A class left out never arrives: the wait then ends at its limit, and the
    // comparison names what is missing.
    log->wait_for(1 + traffic.size());
    // Each arrival by the name of the message it equals byte for byte; one
    // that equals none (cut short, split, merged) by its bytes.
    std::vector<std::string> expected, arrived;
    for (const auto& c : traffic) expected.push_back(c.what);
    auto messages = log->messages();
    for (std::size_t i = 1; i < messages.size(); ++i) {
        std::string what = "not sent: " + hex(messages[i]);
        for (const auto& c : traffic)
            if (c.message == messages[i]) what = c.what;
        arrived.push_back(what);
    }
    EXPECT_EQ(arrived, expected);
}

TEST_F(RtMidiOverJack, SendsEachCommandAsItsEightBytesAndNothingElse) {
    const std::vector<SysexCommand> commands = {SysexCommand::BootUsbMassStorage, SysexCommand::StartVoiceBootloader,
                                                SysexCommand::StartVoice, SysexCommand::RestoreUsbMidi,
                                                SysexCommand::RequestVersion};
    auto midi = MidiConnection::open(ports_, nullptr);
    ASSERT_TRUE(midi) << midi.error().diagnostic();
    std::vector<std::string> expected;
    for (auto command : commands) {
        auto sent = midi->send_command(command);
        EXPECT_TRUE(sent) << sent.error().diagnostic();
        expected.push_back(hex(command_bytes(command)));
    }
    instrument_->heard().wait_for(commands.size());
    std::this_thread::sleep_for(50ms);  // time for anything more to show
    std::vector<std::string> heard;
    for (const auto& message : instrument_->heard().messages()) heard.push_back(hex(message));
    EXPECT_EQ(heard, expected);
}

TEST_F(RtMidiOverJack, ClosingDeliversWhatWasSentReleasesBothPortsAndTheHandlerAndOpeningAgainWorks) {
    using Names = std::vector<std::optional<std::string>>;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto log = std::make_shared<MessageLog>();
        {
            // Sent and closed at once, as the USB board's drop does.
            auto midi = MidiConnection::open(ports_, recording_to(log));
            ASSERT_TRUE(midi) << midi.error().diagnostic();
            ASSERT_TRUE(midi->send_command(SysexCommand::BootUsbMassStorage));
        }
        EXPECT_EQ(log.use_count(), 1) << "the handler outlived its connection";
        ASSERT_TRUE(instrument_->heard().wait_for(round)) << "the command sent before closing was lost";
        EXPECT_EQ(hex(instrument_->heard().messages().back()), hex(command_bytes(SysexCommand::BootUsbMassStorage)));
        // Our own ports are listed while open: gone now, only the instrument's remain.
        EXPECT_EQ(ports_.input_port_names(), Names{instrument_->sending_port()});
        EXPECT_EQ(ports_.output_port_names(), Names{instrument_->listening_port()});
    }
    auto log = std::make_shared<MessageLog>();
    auto midi = MidiConnection::open(ports_, recording_to(log));
    ASSERT_TRUE(midi) << midi.error().diagnostic();
    round_trip(*midi, *log);
}

// With no server to reach, RtMidi's JACK side only warns, and its openPort
// goes on with no client: the adapter must show no ports and fail to connect.
TEST(RtMidiWithoutJackServer, ShowsNoPortsAndFailsToConnect) {
    Watchdog watchdog(TEST_LIMIT);
    setenv("JACK_DEFAULT_SERVER", unique_jack_name("absent").c_str(), 1);
    RtMidiPorts ports(RtMidiApi::Jack, unique_jack_name("Tavelmorrance Updater"));
    EXPECT_TRUE(ports.input_port_names().empty());
    EXPECT_TRUE(ports.output_port_names().empty());
    auto midi = MidiConnection::open(ports, nullptr);
    ASSERT_FALSE(midi);
    EXPECT_EQ(midi.error().diagnostic(), "DeviceNotFoundError");
    EXPECT_FALSE(ports.connect_input(0, "Korvanta 6", nullptr));
    EXPECT_FALSE(ports.connect_output(0, "Korvanta 6"));
    unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
