#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "kelto_core/core_error.hpp"
#include "kelto_core/drive_list.hpp"
#include "kelto_core/duration.hpp"
#include "kelto_core/log.hpp"
#include "kelto_core/midi_ports.hpp"
#include "kelto_core/progress_reporter.hpp"

namespace kelto_core {

// The RP2040 boot loader's drive: the information file in its root folder,
// the text in it that names the chip, and the file the image is written as.
inline constexpr std::string_view UF2_INFO_FILE = "INFO_UF2.TXT";
inline constexpr std::string_view RP2_BOARD_ID = "Board-ID: RPI-RP2";
inline constexpr std::string_view UF2_FIRMWARE_FILE = "firmware.uf2";

// A real information file is a few hundred bytes; anything larger than this
// is not the loader's and is not read.
inline constexpr std::size_t UF2_INFO_FILE_LIMIT = 64 * 1024;

// Whether the drive with this root holds the loader's information file with
// the RP2040's board identifier in it.
bool is_rp2_drive(DriveList& drives, std::string_view root);

// Writes the image as the loader's firmware file onto the drive with this
// root, replacing any file of that name, and returns once every byte has
// reached the drive. Failing to create or write the file is a fatal error.
void write_uf2(DriveList& drives, std::span<const std::uint8_t> image, std::string_view root);

namespace usb_update_detail {

// Asks a running board to restart into its loader. A board that cannot be
// reached over MIDI may already be in its loader, so that is no failure.
void boot_to_mass_storage(MidiPorts& midi);

// One look over the drive list: the root of the first loader drive in it.
std::optional<std::string> find_loader_drive(DriveList& drives);

}  // namespace usb_update_detail

// Restarts the USB board into its loader and drops the image onto the
// loader's drive. The drive takes a moment to appear, so the drives are
// searched up to `tries` times, sleeping `pause` after each search that finds
// none. Returns as soon as the file is written; ConnectionError when no
// loader drive appeared.
template <ProgressReporter R>
CoreStatus update_usb(MidiPorts& midi, DriveList& drives, std::span<const std::uint8_t> image,
                      R& reporter, std::uint64_t tries, Duration pause) {
    log::info(log::FIRMWARE_UPDATE, "Connecting to USB");
    report_connecting(reporter);
    usb_update_detail::boot_to_mass_storage(midi);

    for (std::uint64_t pass = 0; pass < tries; ++pass) {
        log::debug(log::FIRMWARE_UPDATE, "Trying to copy USB firmware to mass storage");
        if (auto root = usb_update_detail::find_loader_drive(drives)) {
            reporter.set_status(STATUS_PROGRAMMING);
            write_uf2(drives, image, *root);
            return {};
        }
        std::this_thread::sleep_for(pause.to_chrono());
    }
    return CoreError::connection();
}

}  // namespace kelto_core
