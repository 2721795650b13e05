/*
 * Builds the frames of the voice board's serial boot loader and exchanges them. A command is its
 * byte followed by that byte's complement, and the answer is ACK or NACK. Erase requests,
 * addresses and data frames each end with the XOR of their own bytes. An image is checked before
 * use: an empty one is refused, and so is one too large to address from the flash start.
 */
#include "kelto_core/voice_update.hpp"

namespace kelto_core {
namespace bootloader {
namespace {

std::uint8_t xor_of(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    // Example: {0x12, 0x34} gives 0x26.
    for (auto b : bytes) sum ^= b;
    return sum;
}

void append_big_endian(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

CoreStatus write_bytes(SerialConnection& serial, std::span<const std::uint8_t> bytes, Duration timeout) {
    return serial.write_all_timeout(bytes, timeout);
}

CoreStatus wait_bootloader_ack(SerialConnection& serial, Duration timeout) {
    const auto start = MonotonicClock::now();
    while (true) {
        std::uint8_t byte = 0;
        if (auto read = serial.read_exact_timeout(std::span(&byte, 1), timeout); !read) return read;
        if (byte == ACK) return {};
        // NACK ends the wait as a connection error. Any other byte is skipped.
        if (byte == NACK) return CoreError::connection();
        if (deadline_passed(start, timeout)) return CoreError::timeout();
    }
}

CoreStatus send_bootloader_command(SerialConnection& serial, std::uint8_t command, Duration timeout) {
    // Example: command 0x44 is sent as 0x44 0xBB.
    const std::uint8_t bytes[] = {command, static_cast<std::uint8_t>(~command)};
    if (auto s = serial.write_all_timeout(bytes, timeout); !s) return s;
    return wait_bootloader_ack(serial, timeout);
}

std::uint16_t erase_unit_count(std::size_t length) {
    return static_cast<std::uint16_t>((length + ERASE_UNIT - 1) / ERASE_UNIT);
}

std::vector<std::uint8_t> erase_request(std::uint16_t units) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + 2 * std::size_t{units} + 1);
    // The count goes out as units minus one. Example: 3 units give 00 02, then 00 00, 00 01, 00
    // 02, and then the checksum 0x01.
    append_big_endian(bytes, static_cast<std::uint16_t>(units - 1));
    for (std::uint16_t i = 0; i < units; ++i) append_big_endian(bytes, i);
    bytes.push_back(xor_of(bytes));
    return bytes;
}

std::array<std::uint8_t, 5> address_frame(std::uint32_t address) {
    std::array<std::uint8_t, 5> frame = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0};
    frame[4] = xor_of(std::span(frame).first(4));
    return frame;
}

std::vector<std::uint8_t> data_frame(std::span<const std::uint8_t> chunk) {
    std::vector<std::uint8_t> frame;
    frame.reserve(chunk.size() + 2);
    // The length byte is the size minus one. Example: AA BB CC DD gives 03 AA BB CC DD 03, since
    // the XOR of the data bytes is 00 and the length 03 is XORed in.
    frame.push_back(static_cast<std::uint8_t>(chunk.size() - 1));
    frame.insert(frame.end(), chunk.begin(), chunk.end());
    frame.push_back(xor_of(frame));
    return frame;
}

}  // namespace bootloader

std::string programming_text() { return STATUS_PROGRAMMING; }

// Returns the reason the image is refused, or nothing when it may be written.
std::optional<CoreError> refuse_voice_image(std::span<const std::uint8_t> image) {
    // An empty image would ask for 0xFFFF units, which the boot loader takes
    // for an erase of the whole flash.
    if (image.empty())
        return CoreError::io(SerialError{SerialError::Kind::InvalidInput, std::nullopt, "the image is empty"});
    // Past this the chunk addresses would wrap around.
    if (image.size() > std::size_t{0x1'0000'0000} - bootloader::FLASH_START)
        return CoreError::io(
            SerialError{SerialError::Kind::InvalidInput, std::nullopt, "the image is larger than the flash"});
    return std::nullopt;
}

}  // namespace kelto_core
