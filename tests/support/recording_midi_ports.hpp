/*
 * Stands in for the MIDI port facility in tests. It lists one input and one output under the same
 * name. Each output it connects appends every message sent through it to `sent`, then hands that
 * recorded copy to the optional callback. The input it connects is a default-constructed
 * MidiInput, so nothing arrives through it from here. commands() reads back the seventh byte of
 * each recorded message as a SysexCommand.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kelto_core/midi_connection.hpp"
#include "kelto_core/midi_ports.hpp"

namespace quorvell::testing {

// One instrument port pair whose output writes down what it is sent and may
// act on it (the simulated serial side switches on the voice commands).
class RecordingMidiPorts final : public kelto_core::MidiPorts {
public:
    using OnSend = std::function<void(const std::vector<std::uint8_t>&)>;

    explicit RecordingMidiPorts(OnSend on_send = {}) : on_send_(std::move(on_send)) {}

    std::vector<std::vector<std::uint8_t>> sent;

    std::vector<std::optional<std::string>> input_port_names() override { return {"Korvanta 6 MIDI"}; }
    std::vector<std::optional<std::string>> output_port_names() override { return {"Korvanta 6 MIDI"}; }
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiInput>, kelto_core::MidiConnectError> connect_input(
        std::size_t, std::string_view, kelto_core::MidiHandler) override {
        return std::unique_ptr<kelto_core::MidiInput>(std::make_unique<kelto_core::MidiInput>());
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiOutput>, kelto_core::MidiConnectError> connect_output(
        std::size_t, std::string_view) override {
        return std::unique_ptr<kelto_core::MidiOutput>(std::make_unique<Output>(*this));
    }

    // The commands sent, by their command byte.
    std::vector<kelto_core::SysexCommand> commands() const {
        std::vector<kelto_core::SysexCommand> commands;
        // at(6) throws std::out_of_range for a message shorter than seven bytes, so a short send
        // fails the test that reads it instead of reading past the end.
        for (const auto& message : sent) commands.push_back(static_cast<kelto_core::SysexCommand>(message.at(6)));
        return commands;
    }

private:
    struct Output final : kelto_core::MidiOutput {
        explicit Output(RecordingMidiPorts& ports) : ports(ports) {}
        kelto_core::Status<kelto_core::MidiSendError> send(std::span<const std::uint8_t> message) override {
            ports.sent.emplace_back(message.begin(), message.end());
            // The callback gets the stored copy after it is recorded, so it already sees this
            // message at the back of `sent`.
            if (ports.on_send_) ports.on_send_(ports.sent.back());
            return {};
        }
        // A reference: an Output must not outlive the RecordingMidiPorts that connected it.
        RecordingMidiPorts& ports;
    };

    OnSend on_send_;
};

}  // namespace quorvell::testing
