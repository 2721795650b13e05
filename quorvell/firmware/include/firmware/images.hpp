#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvell::firmware {

// The five carried images, each whole and with its exact length.
extern const std::span<const std::uint8_t> USB_FIRMWARE;         // UF2 file for the USB board's loader drive
extern const std::span<const std::uint8_t> VOICE_UPDATE_HELPER;  // voice processor, from 0x08000000, first
extern const std::span<const std::uint8_t> UI_FIRMWARE_PART1;    // user-interface board, offset 0
extern const std::span<const std::uint8_t> UI_FIRMWARE_PART2;    // preset data, at the end of the flash
extern const std::span<const std::uint8_t> VOICE_FIRMWARE;       // voice processor, from 0x08000000, last

// The USB-firmware hash that an instrument running USB_FIRMWARE reports, and
// its text as the log writes it. Both change with USB_FIRMWARE.
inline constexpr std::uint64_t USB_FIRMWARE_HASH = 0xB6B3EA0245;
inline constexpr std::string_view USB_FIRMWARE_HASH_TEXT = "b6b3ea0245";

}  // namespace quorvell::firmware
