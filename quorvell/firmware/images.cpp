/*
 * Exposes five firmware images, embedded by generated assembly, as read-only byte spans. Each
 * image has a begin and an end symbol, and its span covers exactly the bytes between them.
 */
#include "firmware/images.hpp"

// Symbols laid down by the generated assembly files (one per image).
extern "C" {
#define QUORVELL_IMAGE(name) extern const std::uint8_t name##_begin[], name##_end[];
QUORVELL_IMAGE(quorvell_usb_firmware_uf2)
QUORVELL_IMAGE(quorvell_voice_update_helper_bin)
QUORVELL_IMAGE(quorvell_ui_firmware_part1_bin)
QUORVELL_IMAGE(quorvell_ui_firmware_part2_bin)
QUORVELL_IMAGE(quorvell_voice_firmware_bin)
#undef QUORVELL_IMAGE
}

namespace quorvell::firmware {

// The span runs from begin up to but not including end, so its size is end minus begin.
#define QUORVELL_SPAN(name) std::span<const std::uint8_t>(name##_begin, name##_end)
const std::span<const std::uint8_t> USB_FIRMWARE = QUORVELL_SPAN(quorvell_usb_firmware_uf2);
const std::span<const std::uint8_t> VOICE_UPDATE_HELPER = QUORVELL_SPAN(quorvell_voice_update_helper_bin);
const std::span<const std::uint8_t> UI_FIRMWARE_PART1 = QUORVELL_SPAN(quorvell_ui_firmware_part1_bin);
const std::span<const std::uint8_t> UI_FIRMWARE_PART2 = QUORVELL_SPAN(quorvell_ui_firmware_part2_bin);
const std::span<const std::uint8_t> VOICE_FIRMWARE = QUORVELL_SPAN(quorvell_voice_firmware_bin);
#undef QUORVELL_SPAN

}  // namespace quorvell::firmware
