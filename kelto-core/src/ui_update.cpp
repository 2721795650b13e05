/*
 * Encodes values little-endian for the UI board, counts the CHUNK-sized pieces of flash sections
 * with each last piece rounded up, and waits for the board's ACK byte.
 */
#include "kelto_core/ui_update.hpp"

namespace kelto_core {
namespace ui_board {

std::array<std::uint8_t, 4> little_endian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::size_t chunk_count(std::span<const FlashSection> sections) {
    std::size_t chunks = 0;
    // A section one byte longer than two chunks counts three, and an empty section counts none.
    for (const auto& section : sections) chunks += (section.data.size() + CHUNK - 1) / CHUNK;
    return chunks;
}

}  // namespace ui_board

CoreStatus wait_ui_ack(SerialConnection& serial, Duration timeout) {
    const auto start = MonotonicClock::now();
    while (true) {
        std::uint8_t byte = 0;
        if (auto read = serial.read_exact_timeout(std::span(&byte, 1), timeout); !read) return read;
        if (byte == ui_board::ACK) return {};
        // Bytes other than ACK are skipped. Each read gets the full time-out, and the deadline is
        // checked only after a byte that is not ACK.
        if (deadline_passed(start, timeout)) return CoreError::timeout();
    }
}

}  // namespace kelto_core
