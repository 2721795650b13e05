#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelto_core/result.hpp"

namespace kelto_core {

// Called on the MIDI service's own thread for every incoming message: the
// service's time stamp and the complete message (a System Exclusive message
// from its F0 to its F7).
using MidiHandler = std::function<void(double timestamp, std::span<const std::uint8_t> message)>;

struct MidiConnectError {
    std::string description;
    std::string diagnostic() const { return description; }
};

struct MidiSendError {
    enum class Kind { InvalidData, Other };
    Kind kind = Kind::Other;
    std::string description;
    std::string diagnostic() const;
};

// An open input: the handler is called until this is destroyed, and is
// released with it.
class MidiInput {
public:
    virtual ~MidiInput() = default;
};

class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // Sends one complete message; returns once it has gone out.
    virtual Status<MidiSendError> send(std::span<const std::uint8_t> message) = 0;
};

// The system's MIDI service. Ports are addressed by their index in the list
// most recently returned; a name that cannot be read is an empty optional.
class MidiPorts {
public:
    virtual ~MidiPorts() = default;
    virtual std::vector<std::optional<std::string>> input_port_names() = 0;
    virtual std::vector<std::optional<std::string>> output_port_names() = 0;
    virtual Expected<std::unique_ptr<MidiInput>, MidiConnectError> connect_input(
        std::size_t port, std::string_view connection_name, MidiHandler handler) = 0;
    virtual Expected<std::unique_ptr<MidiOutput>, MidiConnectError> connect_output(
        std::size_t port, std::string_view connection_name) = 0;
};

}  // namespace kelto_core
