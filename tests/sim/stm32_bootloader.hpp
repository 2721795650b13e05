#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "sim/device_end.hpp"

namespace quorvell::sim {

// The STM32 system memory boot loader's USART protocol: synchronisation,
// Get, Get Version, Get ID, Read Memory, Go, Write Memory and Extended Erase,
// over a flash of uniform 128 KiB pages. Flash behaves as flash: a write can
// only clear bits, so data written over unerased flash comes out wrong.
class Stm32Bootloader {
public:
    static constexpr std::uint32_t FLASH_START = 0x08000000;
    static constexpr std::uint32_t FLASH_SIZE = 0x200000;
    static constexpr std::uint32_t PAGE_SIZE = 0x20000;
    // An STM32H743: 2 MiB of flash in 128 KiB sectors, a part that common
    // boot-loader clients know.
    static constexpr std::uint16_t DEVICE_ID = 0x0450;
    static constexpr std::uint8_t VERSION = 0x31;

    Stm32Bootloader();

    // Runs from reset until interrupted. `reset_by_command`: the instrument
    // has just reset the processor into its boot loader, and the line is not
    // quiet yet; at power-on it is.
    void serve(DeviceEnd& end, bool reset_by_command = false);

    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    // Puts earlier contents into the flash, as if an older firmware were there.
    void fill_flash(std::uint8_t value);
    // Pages erased since the device was made, in the order asked.
    std::vector<std::uint16_t> erased_pages() const;
    // Where Go last started the processor.
    std::optional<std::uint32_t> started_at() const;

private:
    void get(DeviceEnd& end);
    void get_version(DeviceEnd& end);
    void get_id(DeviceEnd& end);
    void read_memory(DeviceEnd& end);
    void go(DeviceEnd& end);
    void write_memory(DeviceEnd& end);
    void extended_erase(DeviceEnd& end);
    // The address frame of Read Memory, Go and Write Memory; none when refused.
    std::optional<std::uint32_t> read_address(DeviceEnd& end, SerialStep step);
    bool in_flash(std::uint32_t address, std::size_t length) const;

    mutable std::mutex mutex_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint16_t> erased_;
    std::optional<std::uint32_t> started_at_;
};

}  // namespace quorvell::sim
