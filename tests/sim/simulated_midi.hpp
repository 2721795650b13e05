#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <kelto_core/midi_connection.hpp>
#include <kelto_core/midi_ports.hpp>

namespace quorvell::sim {

using MidiMessage = std::vector<std::uint8_t>;

// The instrument's answer to a version request: the three firmware hashes and
// the version text (raw bytes, so a reply can carry text that is not UTF-8).
MidiMessage version_reply(std::uint64_t ui_hash, std::uint64_t usb_hash, std::uint64_t voice_hash,
                          std::span<const std::uint8_t> text);
// The usual answer: all three hashes equal.
MidiMessage version_reply(std::uint64_t hash, std::string_view text);

// The command that `message` is to the instrument, if it is one.
std::optional<kelto_core::SysexCommand> command_in(std::span<const std::uint8_t> message);

// Traffic an instrument sends that is no reply to anything.
inline const MidiMessage TIMING_CLOCK = {0xF8};
inline const MidiMessage ACTIVE_SENSING = {0xFE};
inline const MidiMessage NOTE_ON = {0x90, 0x3C, 0x64};

// The MIDI side of a simulated Korvanta 6, behind the same facility the
// program uses for the system's MIDI service.
//
// The instrument's messages reach every open input on a delivery thread of
// the facility's own, as a real service delivers them. Whatever is sent on
// any output is recorded; a version request is answered with the configured
// replies. Other parts of the simulated instrument join in through the
// command observer and by unplugging and plugging the ports.
class SimulatedMidi final : public kelto_core::MidiPorts {
public:
    // One input and one output port, both named "Korvanta 6 MIDI 1", and an
    // instrument that answers a version request with V1.4.
    SimulatedMidi();
    ~SimulatedMidi() override;

    SimulatedMidi(const SimulatedMidi&) = delete;
    SimulatedMidi& operator=(const SimulatedMidi&) = delete;

    // ---- what the computer sees

    // The port lists in device order; an empty optional is a name that cannot be read.
    void set_input_ports(std::vector<std::optional<std::string>> names);
    void set_output_ports(std::vector<std::optional<std::string>> names);
    // Unplugged, the instrument lists no ports, fails every send and sends
    // nothing; connections made before stay open, as the service keeps them.
    void set_plugged_in(bool plugged_in);
    // The next connect of that side fails with this text (once).
    void fail_next_input_connect(std::string error);
    void fail_next_output_connect(std::string error);
    // The next send fails with this error (once).
    void fail_next_send(kelto_core::MidiSendError error);

    // ---- what the instrument does

    // Sent in this order after each version request; empty means silence.
    void set_version_replies(std::vector<MidiMessage> replies);
    // Sent after each version request, before the replies (clock, notes...).
    void set_traffic_before_reply(std::vector<MidiMessage> traffic);
    // Sends one message to every open input now (delivered on the service's thread).
    void send_to_computer(MidiMessage message);
    // Called on the sending thread for every command the instrument receives,
    // after it is recorded and before any reply is queued.
    void on_command(std::function<void(kelto_core::SysexCommand)> observer);

    // ---- what the tests read

    // Every message that went out on any output, in sending order.
    std::vector<MidiMessage> sent_messages() const;
    // The commands among them.
    std::vector<kelto_core::SysexCommand> received_commands() const;
    // Connection events in order: "open input 0", "open output 1",
    // "close input 0", "close output 1" (the number is the port index).
    std::vector<std::string> events() const;
    // The connection name the program gave with each connect, in order.
    std::vector<std::string> connection_names() const;
    std::size_t open_inputs() const;
    std::size_t open_outputs() const;
    // Blocks until everything queued for delivery has been handed to the handlers.
    void wait_until_delivered();

    // ---- the facility

    std::vector<std::optional<std::string>> input_port_names() override;
    std::vector<std::optional<std::string>> output_port_names() override;
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiInput>, kelto_core::MidiConnectError>
    connect_input(std::size_t port, std::string_view connection_name,
                  kelto_core::MidiHandler handler) override;
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiOutput>, kelto_core::MidiConnectError>
    connect_output(std::size_t port, std::string_view connection_name) override;

private:
    class Input;
    class Output;

    void close_input(std::uint64_t id, std::size_t port);
    void close_output(std::size_t port);
    kelto_core::Status<kelto_core::MidiSendError> receive(std::span<const std::uint8_t> message);
    void queue(MidiMessage message);
    void run_delivery();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> input_ports_;
    std::vector<std::optional<std::string>> output_ports_;
    bool plugged_in_ = true;
    std::optional<std::string> input_connect_failure_;
    std::optional<std::string> output_connect_failure_;
    std::optional<kelto_core::MidiSendError> send_failure_;
    std::vector<MidiMessage> version_replies_;
    std::vector<MidiMessage> traffic_before_reply_;
    std::function<void(kelto_core::SysexCommand)> command_observer_;

    std::vector<MidiMessage> sent_;
    std::vector<std::string> events_;
    std::vector<std::string> connection_names_;
    std::size_t open_outputs_ = 0;
    std::uint64_t next_input_id_ = 1;
    std::map<std::uint64_t, kelto_core::MidiHandler*> open_inputs_;
    std::uint64_t delivering_to_ = 0;  // the input whose handler runs now
    std::deque<MidiMessage> pending_;
    bool delivering_ = false;  // a message is between the queue and the handlers
    bool stopping_ = false;
    std::thread delivery_;  // last: starts after everything above exists
};

}  // namespace quorvell::sim
