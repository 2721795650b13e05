#pragma once

#include <cstdint>
#include <span>

#include "kelto_core/core_error.hpp"
#include "kelto_core/duration.hpp"
#include "kelto_core/log.hpp"
#include "kelto_core/progress_reporter.hpp"
#include "kelto_core/serial_connection.hpp"
#include "kelto_core/voice_update.hpp"

namespace kelto_core {

// Bytes to write at a place in the user-interface board's flash.
struct FlashSection {
    std::uint32_t address;
    std::span<const std::uint8_t> data;
};

namespace ui_board {

// The board acknowledges with the ASCII digit "1"; it has no refusal.
inline constexpr std::uint8_t ACK = '1';
inline constexpr std::size_t CHUNK = 256;

// The board erases a section's place before it acknowledges the header.
inline constexpr Duration SECTION_ACK_TIMEOUT = Duration::from_secs(20);

// A 32-bit number as the board reads it, least significant byte first.
std::array<std::uint8_t, 4> little_endian(std::uint32_t value);

// The number of chunks that carry the sections.
std::size_t chunk_count(std::span<const FlashSection> sections);

}  // namespace ui_board

// Waits for "1", skipping any other byte until `timeout` has passed since the
// wait began. Success, Timeout or IoError.
CoreStatus wait_ui_ack(SerialConnection& serial, Duration timeout);

// Writes the sections, in their order, into the user-interface board. Every
// wait uses `timeout` except the one for each section header's answer
// (`header_timeout`, fixed for callers other than tests).
template <ProgressReporter R>
CoreStatus update_ui(std::span<const FlashSection> sections, SerialConnection& serial, R& reporter,
                     Duration timeout, Duration header_timeout = ui_board::SECTION_ACK_TIMEOUT) {
    using namespace ui_board;
    log::info(log::FIRMWARE_UPDATE, "Connecting to UI");
    report_connecting(reporter);
    if (auto s = wait_ui_ack(serial, timeout); !s) return s;

    log::info(log::FIRMWARE_UPDATE, "Erasing UI");
    reporter.set_status(STATUS_ERASING);
    const auto count = little_endian(static_cast<std::uint32_t>(sections.size()));
    if (auto s = serial.write_all_timeout(count, timeout); !s) return s;

    // Chunks are cut section by section, so count them that way: the
    // fraction then never passes 1.
    const auto divisor = static_cast<float>(chunk_count(sections));
    std::size_t sent = 0;
    for (const auto& section : sections) {
        const auto address = little_endian(section.address);
        const auto length = little_endian(static_cast<std::uint32_t>(section.data.size()));
        if (auto s = serial.write_all_timeout(address, timeout); !s) return s;
        if (auto s = serial.write_all_timeout(length, timeout); !s) return s;
        log::debug(log::FIRMWARE_UPDATE, "Waiting for UI");
        if (auto s = wait_ui_ack(serial, header_timeout); !s) return s;

        log::info(log::FIRMWARE_UPDATE, "Programming UI");
        reporter.set_status(programming_text());
        reporter.set_busy(false);
        for (std::size_t at = 0; at < section.data.size(); at += CHUNK) {
            const auto chunk = section.data.subspan(at, std::min(CHUNK, section.data.size() - at));
            if (auto s = serial.write_all_timeout(chunk, timeout); !s) return s;
            if (auto s = wait_ui_ack(serial, timeout); !s) return s;
            ++sent;
            reporter.set_progress(static_cast<float>(sent) / divisor);
        }
    }
    reporter.set_progress(1.0f);
    return {};
}

}  // namespace kelto_core
