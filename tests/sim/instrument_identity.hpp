#pragma once

// How a real Korvanta 6 shows itself to the computer, written out as the
// instrument has it. The simulated instrument presents these values and
// never takes them from the program's own constants: a program that looks
// for another port, sends another header or expects another hash then fails
// every test that runs against the simulated instrument, as it would fail
// with the real one.

#include <array>
#include <cstdint>

namespace quorvell::sim {

// The USB identifiers of the instrument's serial port: the RP2040's vendor
// identifier and the instrument's product identifier.
inline constexpr std::uint16_t INSTRUMENT_VENDOR_ID = 0x2E8A;
inline constexpr std::uint16_t INSTRUMENT_PRODUCT_ID = 0x10B6;

// The name under which the instrument's MIDI input and output are listed.
inline constexpr const char* INSTRUMENT_MIDI_PORT_NAME = "Korvanta 6 MIDI 1";

// How every System Exclusive message to and from the instrument begins: F0,
// the maker's manufacturer identifier (00 21 6B), 7E 03. The command byte
// and F7 follow; the version reply is command 05.
inline constexpr std::array<std::uint8_t, 6> INSTRUMENT_SYSEX_HEADER = {0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03};
inline constexpr std::uint8_t INSTRUMENT_VERSION_REPLY = 0x05;

// The USB-firmware hash that the instrument reports once it runs the USB
// image this program carries (a new carried image brings a new hash).
inline constexpr std::uint64_t CARRIED_USB_FIRMWARE_HASH = 0xB6B3EA0245;

}  // namespace quorvell::sim
