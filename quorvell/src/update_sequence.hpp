#pragma once

#include <cstdint>
#include <string_view>

#include <kelto_core/duration.hpp>

#include "platform.hpp"
#include "ui_handle.hpp"

namespace quorvell {

// The text shown for every failure of an update.
inline constexpr std::string_view CONNECTION_ERROR_TEXT =
    "Error connecting to Korvanta 6.\nPlease ensure it is connected\nto the computer with a USB "
    "cable.\n\nTurn the synth off and on again,\ndetach the USB cable and attach it again\nthen "
    "try running the update again.";

// The user-interface board's flash, and where its preset section is aligned.
inline constexpr std::uint64_t UI_FLASH_SIZE = 0x200000;
inline constexpr std::uint64_t UI_FLASH_ALIGN = 0x800;

// How long the update waits and how often it tries. The program runs with
// UPDATE_TIMINGS; tests shorten them.
struct UpdateTimings {
    kelto_core::Duration serial_timeout;  // each serial transfer and acknowledgement
    std::uint64_t usb_passes;             // searches for the USB board's loader drive
    kelto_core::Duration usb_pause;       // after each search that found nothing
    std::uint32_t open_attempts;          // for the MIDI pair, then for the serial port
    kelto_core::Duration open_pause;      // before each further attempt
};

inline constexpr UpdateTimings UPDATE_TIMINGS{
    .serial_timeout = kelto_core::Duration::from_secs(10),
    .usb_passes = 20,
    .usb_pause = kelto_core::Duration::from_secs(1),
    .open_attempts = 21,
    .open_pause = kelto_core::Duration::from_secs(1),
};

// Body of the update thread: brings the instrument to the carried firmware in
// four stages, ending in the done view or, after a failed step, in the error
// view and a fatal error that names the step.
void run_update(UiHandle handle, Platform& platform, const UpdateTimings& timings);

}  // namespace quorvell
