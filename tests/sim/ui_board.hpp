#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/device_end.hpp"

namespace quorvell::sim {

// The user-interface board's programming protocol, with its 2 MiB flash:
// "1" to begin, a section count, then per section an address and a length
// (acknowledged once the place is erased) and its data in chunks of 256
// bytes, each acknowledged.
class UiBoard {
public:
    static constexpr std::uint32_t FLASH_SIZE = 0x200000;
    static constexpr std::uint32_t SECTOR_SIZE = 0x1000;

    UiBoard();

    // Runs from the board's start until interrupted.
    void serve(DeviceEnd& end);

    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    void fill_flash(std::uint8_t value);
    // Sections written to their end since the device was made.
    std::size_t sections_written() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> flash_;
    std::size_t sections_written_ = 0;
};

}  // namespace quorvell::sim
