/*
 * Simulates the instrument's MIDI ports for tests. Messages the program sends through an Output
 * reach receive, which records them, tells the command observer and, for a version request, queues
 * the configured traffic and replies. One delivery thread, started by the constructor, drains that
 * queue and calls the handler of each open Input with the mutex released, while close_input waits
 * until that input's handler is no longer running. One mutex guards all shared state, and one
 * condition variable wakes the delivery thread, wait_until_delivered and closing inputs alike.
 * Input and Output keep a reference to the SimulatedMidi and unregister in their destructors, so
 * they must not outlive it.
 */
#include "sim/simulated_midi.hpp"

#include <algorithm>

#include "sim/instrument_identity.hpp"

namespace quorvell::sim {

using kelto_core::MidiSendError;
using kelto_core::SysexCommand;

namespace {

constexpr std::uint64_t OLDER_FIRMWARE_HASH = 0x1a2b3c4d5e;

void append_hash(MidiMessage& message, std::uint64_t hash) {
    // Splits the hash into ten 7-bit groups, lowest first, so every byte stays below 0x80; ten
    // groups cover 70 bits, enough for all 64. For example 0x80 becomes 0x00, 0x01, then eight
    // zeros.
    for (int group = 0; group < 10; ++group) message.push_back((hash >> (7 * group)) & 0x7F);
}

}  // namespace

// The instrument knows its commands by their whole 8 bytes, as it has them,
// not as the program builds them.
std::optional<SysexCommand> command_in(std::span<const std::uint8_t> message) {
    const auto& header = INSTRUMENT_SYSEX_HEADER;
    // A command is exactly the header, one command byte and 0xF7; a message of any other length,
    // with another header or without the closing byte, is not one.
    if (message.size() != header.size() + 2 || !std::equal(header.begin(), header.end(), message.begin()) ||
        message.back() != 0xF7)
        return std::nullopt;
    const std::uint8_t value = message[header.size()];
    // Values above 4 are rejected before the cast, so only 0 to 4 ever become a SysexCommand.
    if (value > 4) return std::nullopt;
    return static_cast<SysexCommand>(value);
}

MidiMessage version_reply(std::uint64_t ui_hash, std::uint64_t usb_hash, std::uint64_t voice_hash,
                          std::span<const std::uint8_t> text) {
    // Layout: header, the reply byte, three 10-byte hash groups in UI, USB, voice order, the text
    // bytes copied unchanged, then 0xF7.
    MidiMessage message(INSTRUMENT_SYSEX_HEADER.begin(), INSTRUMENT_SYSEX_HEADER.end());
    message.push_back(INSTRUMENT_VERSION_REPLY);
    append_hash(message, ui_hash);
    append_hash(message, usb_hash);
    append_hash(message, voice_hash);
    message.insert(message.end(), text.begin(), text.end());
    message.push_back(0xF7);
    return message;
}

MidiMessage version_reply(std::uint64_t hash, std::string_view text) {
    // Takes the characters as raw bytes so the text goes into the reply unchanged, and uses the
    // same hash for all three parts.
    auto bytes = std::as_bytes(std::span(text));
    return version_reply(hash, hash, hash,
                         std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class SimulatedMidi::Input final : public kelto_core::MidiInput {
public:
    // The Input owns the handler, and open_inputs_ points at handler_, so the pointer is valid
    // only while this object lives; the destructor body unregisters it before handler_ itself is
    // destroyed.
    Input(SimulatedMidi& sim, std::uint64_t id, std::size_t port, kelto_core::MidiHandler handler)
        : sim_(sim), id_(id), port_(port), handler_(std::move(handler)) {}
    // The handler is released after the input is closed, as the real service does.
    ~Input() override { sim_.close_input(id_, port_); }
    kelto_core::MidiHandler* handler() { return &handler_; }

private:
    SimulatedMidi& sim_;
    std::uint64_t id_;
    std::size_t port_;
    kelto_core::MidiHandler handler_;
};

class SimulatedMidi::Output final : public kelto_core::MidiOutput {
public:
    Output(SimulatedMidi& sim, std::size_t port) : sim_(sim), port_(port) {}
    // Lowers the open output count and records the close event for this port.
    ~Output() override { sim_.close_output(port_); }
    kelto_core::Status<MidiSendError> send(std::span<const std::uint8_t> message) override {
        // Sending runs the simulated instrument on the caller's thread; the port number plays no
        // part in it.
        return sim_.receive(message);
    }

private:
    SimulatedMidi& sim_;
    std::size_t port_;
};

SimulatedMidi::SimulatedMidi()
    : input_ports_{INSTRUMENT_MIDI_PORT_NAME},
      output_ports_{INSTRUMENT_MIDI_PORT_NAME},
      version_replies_{version_reply(OLDER_FIRMWARE_HASH, "V1.4")},
      delivery_([this] { run_delivery(); }) {}

SimulatedMidi::~SimulatedMidi() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run_delivery sees it when woken; the thread then returns, dropping
        // any messages still queued.
        stopping_ = true;
    }
    changed_.notify_all();
    delivery_.join();
}

void SimulatedMidi::set_input_ports(std::vector<std::optional<std::string>> names) {
    std::lock_guard lock(mutex_);
    input_ports_ = std::move(names);
}

void SimulatedMidi::set_output_ports(std::vector<std::optional<std::string>> names) {
    std::lock_guard lock(mutex_);
    output_ports_ = std::move(names);
}

void SimulatedMidi::set_plugged_in(bool plugged_in) {
    std::lock_guard lock(mutex_);
    plugged_in_ = plugged_in;
}

void SimulatedMidi::fail_next_input_connect(std::string error) {
    std::lock_guard lock(mutex_);
    input_connect_failure_ = std::move(error);
}

void SimulatedMidi::fail_next_output_connect(std::string error) {
    std::lock_guard lock(mutex_);
    output_connect_failure_ = std::move(error);
}

void SimulatedMidi::fail_next_send(MidiSendError error) {
    std::lock_guard lock(mutex_);
    send_failure_ = std::move(error);
}

void SimulatedMidi::set_version_replies(std::vector<MidiMessage> replies) {
    std::lock_guard lock(mutex_);
    version_replies_ = std::move(replies);
}

void SimulatedMidi::set_traffic_before_reply(std::vector<MidiMessage> traffic) {
    std::lock_guard lock(mutex_);
    traffic_before_reply_ = std::move(traffic);
}

void SimulatedMidi::send_to_computer(MidiMessage message) {
    std::lock_guard lock(mutex_);
    // While unplugged the message is dropped, not held until the instrument is plugged in again.
    if (plugged_in_) queue(std::move(message));
}

void SimulatedMidi::on_command(std::function<void(SysexCommand)> observer) {
    std::lock_guard lock(mutex_);
    command_observer_ = std::move(observer);
}

std::vector<MidiMessage> SimulatedMidi::sent_messages() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<SysexCommand> SimulatedMidi::received_commands() const {
    std::lock_guard lock(mutex_);
    std::vector<SysexCommand> commands;
    // Rebuilt from the recorded messages on each call, so messages that are not commands are
    // skipped and repeated commands stay.
    for (const auto& message : sent_)
        if (auto command = command_in(message)) commands.push_back(*command);
    return commands;
}

std::vector<std::string> SimulatedMidi::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> SimulatedMidi::connection_names() const {
    std::lock_guard lock(mutex_);
    return connection_names_;
}

std::size_t SimulatedMidi::open_inputs() const {
    std::lock_guard lock(mutex_);
    return open_inputs_.size();
}

std::size_t SimulatedMidi::open_outputs() const {
    std::lock_guard lock(mutex_);
    return open_outputs_;
}

void SimulatedMidi::wait_until_delivered() {
    std::unique_lock lock(mutex_);
    // Both conditions are needed: a message leaves the queue before its handlers run, so an empty
    // queue alone does not mean it was delivered.
    changed_.wait(lock, [this] { return pending_.empty() && !delivering_; });
}

std::vector<std::optional<std::string>> SimulatedMidi::input_port_names() {
    std::lock_guard lock(mutex_);
    // The configured names are kept while unplugged, so plugging in again lists them unchanged.
    if (!plugged_in_) return {};
    return input_ports_;
}

std::vector<std::optional<std::string>> SimulatedMidi::output_port_names() {
    std::lock_guard lock(mutex_);
    if (!plugged_in_) return {};
    return output_ports_;
}

kelto_core::Expected<std::unique_ptr<kelto_core::MidiInput>, kelto_core::MidiConnectError>
SimulatedMidi::connect_input(std::size_t port, std::string_view connection_name, kelto_core::MidiHandler handler) {
    std::lock_guard lock(mutex_);
    // The name is recorded even when the connect then fails.
    connection_names_.emplace_back(connection_name);
    // An injected failure is consumed here and takes precedence over the port check.
    if (auto failure = std::exchange(input_connect_failure_, std::nullopt))
        return kelto_core::MidiConnectError{std::move(*failure)};
    // The index is checked against the configured list, not plugged_in_, so a connect can succeed
    // while unplugged.
    if (port >= input_ports_.size()) return kelto_core::MidiConnectError{"no such input port"};
    // Ids start at 1 so that 0 in delivering_to_ can mean that no handler is running.
    std::uint64_t id = next_input_id_++;
    auto input = std::make_unique<Input>(*this, id, port, std::move(handler));
    open_inputs_.emplace(id, input->handler());
    events_.push_back("open input " + std::to_string(port));
    return std::unique_ptr<kelto_core::MidiInput>(std::move(input));
}

kelto_core::Expected<std::unique_ptr<kelto_core::MidiOutput>, kelto_core::MidiConnectError>
SimulatedMidi::connect_output(std::size_t port, std::string_view connection_name) {
    std::lock_guard lock(mutex_);
    connection_names_.emplace_back(connection_name);
    if (auto failure = std::exchange(output_connect_failure_, std::nullopt))
        return kelto_core::MidiConnectError{std::move(*failure)};
    if (port >= output_ports_.size()) return kelto_core::MidiConnectError{"no such output port"};
    ++open_outputs_;
    events_.push_back("open output " + std::to_string(port));
    return std::unique_ptr<kelto_core::MidiOutput>(std::make_unique<Output>(*this, port));
}

void SimulatedMidi::close_input(std::uint64_t id, std::size_t port) {
    std::unique_lock lock(mutex_);
    // Erasing first stops run_delivery from starting this handler again; the wait below covers a
    // call already under way.
    open_inputs_.erase(id);
    // Once closed, the handler is not called again: wait out a call in progress.
    changed_.wait(lock, [&] { return delivering_to_ != id; });
    events_.push_back("close input " + std::to_string(port));
}

void SimulatedMidi::close_output(std::size_t port) {
    std::lock_guard lock(mutex_);
    --open_outputs_;
    events_.push_back("close output " + std::to_string(port));
}

kelto_core::Status<MidiSendError> SimulatedMidi::receive(std::span<const std::uint8_t> message) {
    std::function<void(SysexCommand)> observer;
    std::optional<SysexCommand> command;
    {
        std::lock_guard lock(mutex_);
        // An injected failure is taken first, and the failed message is not recorded.
        if (auto failure = std::exchange(send_failure_, std::nullopt)) return std::move(*failure);
        if (!plugged_in_) return MidiSendError{MidiSendError::Kind::Other, "the device is gone"};
        // Recorded before parsing, so every message, command or not, shows in sent_messages.
        sent_.emplace_back(message.begin(), message.end());
        command = command_in(message);
        // Copied so the observer runs with the mutex released and can itself call this class's
        // locking methods, such as set_plugged_in.
        observer = command_observer_;
    }
    if (!command) return {};
    if (observer) observer(*command);
    if (*command == SysexCommand::RequestVersion) {
        std::lock_guard lock(mutex_);
        // Checked again because the observer ran unlocked and may have unplugged the instrument;
        // traffic is queued before the replies so handlers see it first.
        if (plugged_in_) {
            for (const auto& traffic : traffic_before_reply_) queue(traffic);
            for (const auto& reply : version_replies_) queue(reply);
        }
    }
    return {};
}

// Called with the mutex held.
void SimulatedMidi::queue(MidiMessage message) {
    pending_.push_back(std::move(message));
    // Wakes the delivery thread; other waiters whose condition is still false go back to sleep.
    changed_.notify_all();
}

void SimulatedMidi::run_delivery() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        MidiMessage message = std::move(pending_.front());
        pending_.pop_front();
        delivering_ = true;
        std::vector<std::uint64_t> targets;
        // The ids are copied because the map can change while the lock is dropped for each call;
        // ids gone by then are skipped below.
        for (const auto& [id, handler] : open_inputs_) targets.push_back(id);
        for (std::uint64_t id : targets) {
            auto found = open_inputs_.find(id);
            if (found == open_inputs_.end()) continue;  // closed meanwhile
            kelto_core::MidiHandler* handler = found->second;
            // Marks the running handler so that closing this input waits for it; the handler runs
            // unlocked so it can call back into this class.
            delivering_to_ = id;
            lock.unlock();
            // An empty handler is skipped, as calling an empty std::function would throw.
            if (*handler) (*handler)(0.0, message);
            lock.lock();
            delivering_to_ = 0;
            // Lets a close_input that is waiting for this handler go on.
            changed_.notify_all();
        }
        delivering_ = false;
        changed_.notify_all();
    }
}

}  // namespace quorvell::sim
