/*
 * Connects to the instrument over MIDI and sends it fixed SysEx commands. open takes the first
 * input port whose name starts with MIDI_PORT_PREFIX and connects it with the caller's handler,
 * then does the same for an output port. If no matching port is listed, it returns
 * device_not_found. If a connection fails, it logs the library's diagnostic at trace level and
 * returns connection. Replacing or destroying a connection releases its input before its output.
 */
#include "kelto_core/midi_connection.hpp"

#include <optional>

#include "kelto_core/log.hpp"

namespace kelto_core {
namespace {

// The client name passed when each port is connected.
constexpr std::string_view CONNECTION_NAME = "Korvanta 6";

// Byte-for-byte on the UTF-8 name: case matters, and a shorter name never matches.
std::optional<std::size_t> first_instrument_port(
    const std::vector<std::optional<std::string>>& names) {
    // Returns the lowest matching index and skips names with no value. Example: {nullopt, "Other",
    // MIDI_PORT_PREFIX + " 1"} gives 2.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] && names[i]->size() >= MIDI_PORT_PREFIX.size() &&
            std::string_view(*names[i]).substr(0, MIDI_PORT_PREFIX.size()) == MIDI_PORT_PREFIX)
            return i;
    }
    return std::nullopt;
}

}  // namespace

std::string MidiSendError::diagnostic() const {
    // Every kind other than InvalidData prints as "Other: ".
    return (kind == Kind::InvalidData ? "InvalidData: " : "Other: ") + description;
}

// Eight bytes: the six prefix bytes, the command byte, then 0xF7, which ends a MIDI SysEx message.
std::array<std::uint8_t, 8> sysex_message(SysexCommand command) {
    return {SYSEX_PREFIX[0], SYSEX_PREFIX[1], SYSEX_PREFIX[2], SYSEX_PREFIX[3],
            SYSEX_PREFIX[4], SYSEX_PREFIX[5], static_cast<std::uint8_t>(command), 0xF7};
}

CoreResult<MidiConnection> MidiConnection::open(MidiPorts& ports, MidiHandler handler) {
    log::trace(log::MIDI_CONNECTION, "Opening MIDI input");
    auto input_port = first_instrument_port(ports.input_port_names());
    if (!input_port) {
        handler = nullptr;  // released now, with whatever it holds, not when the caller's statement ends
        return CoreError::device_not_found();
    }

    auto input = ports.connect_input(*input_port, CONNECTION_NAME, std::move(handler));
    if (!input) {
        log::trace(log::MIDI_CONNECTION, "{}", input.error().diagnostic());
        return CoreError::connection();
    }

    log::trace(log::MIDI_CONNECTION, "Opening MIDI output");
    auto output_port = first_instrument_port(ports.output_port_names());
    // The output port is only looked up after the input is connected. Any failure from here on
    // destroys the local input when the function returns.
    if (!output_port) return CoreError::device_not_found();  // the input closes as it goes

    auto output = ports.connect_output(*output_port, CONNECTION_NAME);
    if (!output) {
        log::trace(log::MIDI_CONNECTION, "{}", output.error().diagnostic());
        return CoreError::connection();
    }
    // Ownership of both connections moves into the returned object.
    return MidiConnection(std::move(input).value(), std::move(output).value());
}

MidiConnection& MidiConnection::operator=(MidiConnection&& other) noexcept {
    if (this != &other) {
        input_ = std::move(other.input_);  // the old input closes before the old output
        output_ = std::move(other.output_);
    }
    return *this;
}

MidiConnection::~MidiConnection() {
    // Input and output are reset in a fixed order, the same order that move assignment uses.
    input_.reset();
    output_.reset();
}

Status<MidiSendError> MidiConnection::send_command(SysexCommand command) {
    auto message = sysex_message(command);
    // Builds the eight-byte message and returns the output's send status unchanged.
    return output_->send(message);
}

}  // namespace kelto_core
