/*
 * Simulates the UI board's flash programming. serve takes the greeting, a section count, then for
 * each section an address and length, erases the 4 KiB sectors that cover it to 0xFF, and ANDs
 * each received chunk into flash, acknowledging every step. The mutex guards flash_ and
 * sections_written_, so a test thread can read them while serve runs on another.
 */
#include "sim/ui_board.hpp"

#include <algorithm>
#include <array>

namespace quorvell::sim {
namespace {

constexpr std::array<std::uint8_t, 1> ACK = {'1'};
// The protocol has no refusal: a board that cannot go on says something else.
constexpr std::array<std::uint8_t, 1> REFUSAL = {'0'};
constexpr std::size_t CHUNK = 256;

}  // namespace

// Flash starts fully erased.
UiBoard::UiBoard() : flash_(FLASH_SIZE, 0xFF) {}

void UiBoard::serve(DeviceEnd& end) {
    if (!end.answer(SerialStep::UiGreeting, ACK, REFUSAL)) end.hang();
    const std::uint32_t count = end.read_u32_le();
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::uint32_t address = end.read_u32_le();
        const std::uint32_t length = end.read_u32_le();
        // Summed in 64 bits so the check cannot wrap: address 0xFFFFFFFF with length 2 is refused.
        if (std::uint64_t{address} + length > FLASH_SIZE) {
            end.write(REFUSAL);
            end.hang();
        }
        {
            std::lock_guard lock(mutex_);
            // Rounds out to whole sectors: address 0x1800, length 0x100 erases 0x1000 to 0x2000.
            const std::uint32_t first = address / SECTOR_SIZE * SECTOR_SIZE;
            const std::uint32_t last = std::min<std::uint64_t>(
                FLASH_SIZE, (std::uint64_t{address} + length + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
            if (length > 0) std::fill(flash_.begin() + first, flash_.begin() + last, 0xFF);
        }
        if (!end.answer(SerialStep::UiSectionHeader, ACK, REFUSAL)) end.hang();
        std::vector<std::uint8_t> chunk;
        for (std::uint32_t at = 0; at < length; at += CHUNK) {
            // The last chunk is shorter: length 600 arrives as 256, 256 and 88 bytes.
            chunk.resize(std::min<std::size_t>(CHUNK, length - at));
            end.read(chunk);
            {
                std::lock_guard lock(mutex_);
                auto to = flash_.begin() + address + at;
                // AND, as flash writes only clear bits: data over unerased bytes comes out wrong.
                for (auto b : chunk) *to++ &= b;
            }
            if (!end.answer(SerialStep::UiChunk, ACK, REFUSAL)) end.hang();
        }
        std::lock_guard lock(mutex_);
        ++sections_written_;
    }
    // Done: whatever else comes is not for the board.
    while (true) end.read_byte();
}

std::vector<std::uint8_t> UiBoard::flash(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    return {flash_.begin() + address, flash_.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

void UiBoard::fill_flash(std::uint8_t value) {
    std::lock_guard lock(mutex_);
    std::fill(flash_.begin(), flash_.end(), value);
}

std::size_t UiBoard::sections_written() const {
    std::lock_guard lock(mutex_);
    return sections_written_;
}

}  // namespace quorvell::sim
