#pragma once

#include <memory>
#include <optional>

#include "kelto_core/midi_connection.hpp"
#include "kelto_core/serial_connection.hpp"
#include "sim/instrument_identity.hpp"
#include "sim/simulated_serial_device.hpp"
#include "support/recording_midi_ports.hpp"
#include "support/termios_serial_ports.hpp"

namespace quorvell::testing {

// The instrument's serial side on a pseudo-terminal, listed as the
// instrument's USB port, and a MIDI pair that switches it on the voice
// commands as the instrument does.
class SimulatedSerialLink {
public:
    explicit SimulatedSerialLink(sim::SerialPersonality initial = sim::SerialPersonality::VoiceBootloader)
        : device(initial),
          ports({{device.port_path(),
                  kelto_core::UsbPortInfo{sim::INSTRUMENT_VENDOR_ID, sim::INSTRUMENT_PRODUCT_ID, "SIM0001"}}}),
          midi_ports([this](const std::vector<std::uint8_t>& message) { on_midi(message); }) {}

    // Opens the serial connection with a shortened port time-out, and the MIDI pair.
    void connect(kelto_core::Duration port_timeout) {
        auto opened = kelto_core::SerialConnection::open(ports, port_timeout);
        if (!opened) throw std::runtime_error("serial open failed: " + opened.error().diagnostic());
        serial.emplace(std::move(opened).value());
        auto connected = kelto_core::MidiConnection::open(midi_ports, {});
        if (!connected) throw std::runtime_error("MIDI open failed");
        midi.emplace(std::move(connected).value());
    }

    sim::SimulatedSerialDevice device;
    TermiosSerialPorts ports;
    RecordingMidiPorts midi_ports;
    std::optional<kelto_core::SerialConnection> serial;
    std::optional<kelto_core::MidiConnection> midi;
    // The device's round trips when the voice processor was last started,
    // before the board greets.
    std::size_t round_trips_at_start_voice = 0;

private:
    void on_midi(const std::vector<std::uint8_t>& message) {
        const auto command = static_cast<kelto_core::SysexCommand>(message.at(6));
        if (command == kelto_core::SysexCommand::StartVoiceBootloader)
            device.switch_to(sim::SerialPersonality::VoiceBootloader);
        if (command == kelto_core::SysexCommand::StartVoice) {
            round_trips_at_start_voice = device.round_trips();
            device.switch_to(sim::SerialPersonality::UiBoard);
        }
    }
};

}  // namespace quorvell::testing
