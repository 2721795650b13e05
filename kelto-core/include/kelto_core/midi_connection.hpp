#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kelto_core/core_error.hpp"
#include "kelto_core/midi_ports.hpp"

namespace kelto_core {

// The maker's System Exclusive manufacturer identifier. Every command and the
// instrument's version reply carry it after the F0.
inline constexpr std::array<std::uint8_t, 3> MANUFACTURER_ID = {0x00, 0x21, 0x6B};

// Bytes 0-5 of every command, and of the version reply.
inline constexpr std::array<std::uint8_t, 6> SYSEX_PREFIX = {
    0xF0, MANUFACTURER_ID[0], MANUFACTURER_ID[1], MANUFACTURER_ID[2], 0x7E, 0x03};

enum class SysexCommand : std::uint8_t {
    BootUsbMassStorage = 0,
    StartVoiceBootloader = 1,
    StartVoice = 2,
    RestoreUsbMidi = 3,
    RequestVersion = 4,
};

// The command's complete 8-byte message.
std::array<std::uint8_t, 8> sysex_message(SysexCommand command);

// Port names of the instrument begin with these ten bytes.
inline constexpr std::string_view MIDI_PORT_PREFIX = "Korvanta 6";

// The instrument's MIDI input and output, opened together. Destroying it
// closes the input first (its handler is called no more), then the output.
class MidiConnection {
public:
    static CoreResult<MidiConnection> open(MidiPorts& ports, MidiHandler handler);

    MidiConnection(MidiConnection&&) noexcept = default;
    MidiConnection& operator=(MidiConnection&&) noexcept;
    MidiConnection(const MidiConnection&) = delete;
    MidiConnection& operator=(const MidiConnection&) = delete;
    ~MidiConnection();

    // Sends and forgets: waits for no answer, logs nothing, retries nothing.
    Status<MidiSendError> send_command(SysexCommand command);

private:
    MidiConnection(std::unique_ptr<MidiInput> input, std::unique_ptr<MidiOutput> output)
        : input_(std::move(input)), output_(std::move(output)) {}

    std::unique_ptr<MidiInput> input_;
    std::unique_ptr<MidiOutput> output_;
};

}  // namespace kelto_core
