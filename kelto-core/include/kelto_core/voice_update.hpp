#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelto_core/core_error.hpp"
#include "kelto_core/duration.hpp"
#include "kelto_core/fatal_error.hpp"
#include "kelto_core/log.hpp"
#include "kelto_core/midi_connection.hpp"
#include "kelto_core/progress_reporter.hpp"
#include "kelto_core/serial_connection.hpp"

namespace kelto_core {

// The voice processor's system boot loader (STM32, USART protocol).
namespace bootloader {

inline constexpr std::uint8_t SYNC = 0x7F;
inline constexpr std::uint8_t ACK = 0x79;
inline constexpr std::uint8_t NACK = 0x1F;
inline constexpr std::uint8_t EXTENDED_ERASE = 0x44;
inline constexpr std::uint8_t WRITE_MEMORY = 0x31;

inline constexpr std::uint32_t ERASE_UNIT = 0x20000;  // counted as pages in the log
inline constexpr std::size_t MAX_CHUNK = 256;
inline constexpr std::uint32_t FLASH_START = 0x08000000;

// The boot loader answers an erase only once it is done, whatever the
// caller's time-out.
inline constexpr Duration ERASE_ACK_TIMEOUT = Duration::from_secs(20);

// Writes the bytes with the connection's complete write.
CoreStatus write_bytes(SerialConnection& serial, std::span<const std::uint8_t> bytes, Duration timeout);

// ACK: success; NACK: ConnectionError; any other byte is skipped until the
// time-out has passed since the wait began.
CoreStatus wait_bootloader_ack(SerialConnection& serial, Duration timeout);

// The command byte and its complement in one write, then the answer.
CoreStatus send_bootloader_command(SerialConnection& serial, std::uint8_t command, Duration timeout);

// The number of erase units that an image of `length` bytes touches.
std::uint16_t erase_unit_count(std::size_t length);

// The erase request after the command: the count less one, every unit number
// from 0, then the XOR of all of these bytes. Most significant byte first.
std::vector<std::uint8_t> erase_request(std::uint16_t units);

// A Write Memory address: four bytes, most significant first, and their XOR.
std::array<std::uint8_t, 5> address_frame(std::uint32_t address);

// A Write Memory payload: length less one, the data and the XOR of both.
std::vector<std::uint8_t> data_frame(std::span<const std::uint8_t> chunk);

}  // namespace bootloader

std::string programming_text();

// Why an image cannot be written, before anything is sent; the application
// never passes such an image.
std::optional<CoreError> refuse_voice_image(std::span<const std::uint8_t> image);

// Writes `image` into the voice processor's flash from its start through the
// system boot loader, which MIDI commands enter and leave. Every wait uses
// `timeout` except the erase's (`erase_timeout`, fixed for callers other than
// tests).
template <ProgressReporter R>
CoreStatus update_voice(std::span<const std::uint8_t> image, MidiConnection& midi, SerialConnection& serial,
                        R& reporter, Duration timeout,
                        Duration erase_timeout = bootloader::ERASE_ACK_TIMEOUT) {
    using namespace bootloader;
    if (auto refused = refuse_voice_image(image)) return std::move(*refused);

    log::info(log::FIRMWARE_UPDATE, "Connecting to voice");
    report_connecting(reporter);

    log::debug(log::FIRMWARE_UPDATE, "Starting bootloader");
    if (auto sent = midi.send_command(SysexCommand::StartVoiceBootloader); !sent)
        raise_fatal("Failed to send StartVoiceBootloader: " + sent.error().diagnostic());
    serial.drain();

    log::debug(log::FIRMWARE_UPDATE, "Connecting to bootloader");
    const std::uint8_t sync[] = {SYNC};
    if (auto s = serial.write_all_timeout(sync, timeout); !s) return s;
    if (auto s = wait_bootloader_ack(serial, timeout); !s) return s;

    const std::uint16_t units = erase_unit_count(image.size());
    log::info(log::FIRMWARE_UPDATE, "Erasing voice: {} pages", units);
    reporter.set_status(STATUS_ERASING);
    if (auto s = send_bootloader_command(serial, EXTENDED_ERASE, timeout); !s) return s;
    const auto request = erase_request(units);
    const auto checksum = std::span(request).last(1);
    const auto numbers = std::span(request).first(request.size() - 1);
    for (std::size_t i = 0; i < numbers.size(); i += 2)
        if (auto s = write_bytes(serial, numbers.subspan(i, 2), timeout); !s) return s;
    log::debug(log::FIRMWARE_UPDATE, "Sending checksum");
    if (auto s = write_bytes(serial, checksum, timeout); !s) return s;
    log::debug(log::FIRMWARE_UPDATE, "Waiting for voice");
    if (auto s = wait_bootloader_ack(serial, erase_timeout); !s) return s;

    log::info(log::FIRMWARE_UPDATE, "Programming voice");
    reporter.set_status(programming_text());
    reporter.set_busy(false);
    const std::size_t chunks = (image.size() + MAX_CHUNK - 1) / MAX_CHUNK;
    for (std::size_t k = 0; k < chunks; ++k) {
        const auto chunk = image.subspan(k * MAX_CHUNK, std::min(MAX_CHUNK, image.size() - k * MAX_CHUNK));
        const auto address = FLASH_START + static_cast<std::uint32_t>(k * MAX_CHUNK);
        if (auto s = send_bootloader_command(serial, WRITE_MEMORY, timeout); !s) return s;
        const auto address_bytes = address_frame(address);
        if (auto s = write_bytes(serial, std::span(address_bytes).first(4), timeout); !s) return s;
        if (auto s = write_bytes(serial, std::span(address_bytes).last(1), timeout); !s) return s;
        if (auto s = wait_bootloader_ack(serial, timeout); !s) return s;
        const auto data = data_frame(chunk);
        if (auto s = write_bytes(serial, std::span(data).first(1), timeout); !s) return s;
        if (auto s = write_bytes(serial, std::span(data).subspan(1, chunk.size()), timeout); !s) return s;
        if (auto s = write_bytes(serial, std::span(data).last(1), timeout); !s) return s;
        if (auto s = wait_bootloader_ack(serial, timeout); !s) return s;
        // An image of one chunk is all written once that chunk is.
        reporter.set_progress(chunks == 1 ? 1.0f
                                          : static_cast<float>(k) / static_cast<float>(chunks - 1));
    }

    log::debug(log::FIRMWARE_UPDATE, "Starting voice");
    if (auto sent = midi.send_command(SysexCommand::StartVoice); !sent)
        raise_fatal("Failed to send StartVoice: " + sent.error().diagnostic());
    return {};
}

}  // namespace kelto_core
