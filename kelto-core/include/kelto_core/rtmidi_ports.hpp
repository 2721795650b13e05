#pragma once

#include <memory>
#include <string>

#include "kelto_core/midi_ports.hpp"

namespace kelto_core {

// The RtMidi back ends this adapter drives.
enum class RtMidiApi { Alsa, Jack, WindowsMultimedia, CoreMidi };

// The system's own MIDI service: ALSA's sequencer on Linux, the multimedia
// MIDI service on Windows.
RtMidiApi system_midi_api();

// A MIDI service through RtMidi, by default the system's own. A service that
// cannot be reached at all (no sound system on the machine, no JACK server)
// shows no ports; no RtMidi exception leaves this class.
class RtMidiPorts final : public MidiPorts {
public:
    // `client_name` is how this program appears in the service's own lists.
    // ALSA and JACK name every port "client:port", this program's own ones
    // too, so the name must not begin with the instrument's port prefix: the
    // pair would otherwise match our own ports once one side is open.
    explicit RtMidiPorts(RtMidiApi api = system_midi_api(),
                         std::string client_name = "Tavelmorrance Updater");

    std::vector<std::optional<std::string>> input_port_names() override;
    std::vector<std::optional<std::string>> output_port_names() override;
    Expected<std::unique_ptr<MidiInput>, MidiConnectError> connect_input(
        std::size_t port, std::string_view connection_name, MidiHandler handler) override;
    Expected<std::unique_ptr<MidiOutput>, MidiConnectError> connect_output(
        std::size_t port, std::string_view connection_name) override;

private:
    RtMidiApi api_;
    std::string client_name_;
};

}  // namespace kelto_core
