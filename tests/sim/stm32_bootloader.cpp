/*
 * Simulates the voice processor's boot loader over a DeviceEnd: serve waits for a 0x7F
 * synchronisation, then loops reading a command byte and its complement and hands each known
 * command to its own method. The methods read their arguments through DeviceEnd and reply through
 * answer, whose false result ends the command early; only the checks made here write a NACK
 * directly. Flash is a byte vector that starts erased at 0xFF, written by write_memory and
 * extended_erase and shared under a mutex with the read accessors, alongside the erased-page list
 * and the go address.
 */
#include "sim/stm32_bootloader.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace quorvell::sim {
namespace {

constexpr std::uint8_t ACK = 0x79;
constexpr std::uint8_t NACK = 0x1F;
constexpr std::array<std::uint8_t, 1> ACK_BYTES = {ACK};
constexpr std::array<std::uint8_t, 1> NACK_BYTES = {NACK};

// Around the command that resets the voice processor into its boot loader the
// line is not quiet, as with a real chip: an acknowledgement from before is
// still on its way, and the firmware goes on talking for a moment after the
// command. None of it answers the host; a host that sends its
// synchronisation without first waiting for silence reads these bytes as
// the answers to it and to its next command.
constexpr std::array<std::uint8_t, 1> STALE_ACKNOWLEDGEMENT = {ACK};
constexpr std::array<std::uint8_t, 3> FIRMWARE_LAST_WORDS = {0x55, NACK, 0x0D};
// The gap between the stale acknowledgement and the last words, waited out through
// DeviceEnd::pause.
constexpr std::chrono::milliseconds FIRMWARE_TALKS_ON{2};

// Any command byte not listed here gets a NACK in serve.
enum Command : std::uint8_t {
    GET = 0x00,
    GET_VERSION = 0x01,
    GET_ID = 0x02,
    READ_MEMORY = 0x11,
    GO = 0x21,
    WRITE_MEMORY = 0x31,
    EXTENDED_ERASE = 0x44,
};
// The order here is the order the GET reply lists the codes in, and serve searches it to tell
// known commands.
constexpr std::array<std::uint8_t, 7> COMMANDS = {GET, GET_VERSION, GET_ID, READ_MEMORY, GO, WRITE_MEMORY,
                                                  EXTENDED_ERASE};

// start lets a checksum continue over several pieces, as extended_erase does, or begin from a
// seed, as write_memory does with the count byte.
std::uint8_t xor_of(std::span<const std::uint8_t> bytes, std::uint8_t start = 0) {
    for (auto b : bytes) start ^= b;
    return start;
}

// Answers that carry data: the ACK, the data and a closing ACK, one round trip.
std::vector<std::uint8_t> framed(std::initializer_list<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes{ACK};
    bytes.insert(bytes.end(), data);
    bytes.push_back(ACK);
    return bytes;
}

}  // namespace

// A fresh boot loader has all of flash erased to 0xFF.
Stm32Bootloader::Stm32Bootloader() : flash_(FLASH_SIZE, 0xFF) {}

void Stm32Bootloader::serve(DeviceEnd& end, bool reset_by_command) {
    // Only a reset by command begins with leftover bytes, on both sides of a gap, so a host has to
    // wait for silence before synchronising.
    if (reset_by_command) {
        end.write(STALE_ACKNOWLEDGEMENT);
        end.pause(FIRMWARE_TALKS_ON);
        end.write(FIRMWARE_LAST_WORDS);
    }
    // Until synchronised the boot loader only listens for 0x7F.
    while (true) {
        while (end.read_byte() != 0x7F) {
        }
        // If the sync answer does not go out normally, serve goes back to waiting for another
        // 0x7F.
        if (end.answer(SerialStep::Sync, ACK_BYTES, NACK_BYTES)) break;
    }
    while (true) {
        const std::uint8_t command = end.read_byte();
        const std::uint8_t complement = end.read_byte();
        const bool known = std::find(COMMANDS.begin(), COMMANDS.end(), command) != COMMANDS.end();
        // A second byte that is not the complement, such as 0x31 followed by anything but 0xCE, or
        // an unknown command gets one NACK, and the loop reads the next pair.
        if (complement != static_cast<std::uint8_t>(~command) || !known) {
            end.write(NACK_BYTES);
            continue;
        }
        switch (command) {
            case GET: get(end); break;
            case GET_VERSION: get_version(end); break;
            case GET_ID: get_id(end); break;
            case READ_MEMORY: read_memory(end); break;
            case GO: go(end); break;
            case WRITE_MEMORY: write_memory(end); break;
            case EXTENDED_ERASE: extended_erase(end); break;
        }
    }
}

void Stm32Bootloader::get(DeviceEnd& end) {
    // Reply: ACK, the number of codes that follow (seven), the version, the codes, then ACK, all
    // in one round trip.
    std::vector<std::uint8_t> reply{ACK, static_cast<std::uint8_t>(COMMANDS.size()), VERSION};
    reply.insert(reply.end(), COMMANDS.begin(), COMMANDS.end());
    reply.push_back(ACK);
    end.answer(SerialStep::OtherCommand, reply, NACK_BYTES);
}

void Stm32Bootloader::get_version(DeviceEnd& end) {
    end.answer(SerialStep::OtherCommand, framed({VERSION, 0x00, 0x00}), NACK_BYTES);
}

void Stm32Bootloader::get_id(DeviceEnd& end) {
    // DEVICE_ID follows the 0x01 byte, high byte first.
    end.answer(SerialStep::OtherCommand,
               framed({0x01, static_cast<std::uint8_t>(DEVICE_ID >> 8), static_cast<std::uint8_t>(DEVICE_ID)}),
               NACK_BYTES);
}

// Address bytes arrive high first, followed by their XOR: 0x12345678 comes as 12 34 56 78 with
// check 0x08. A wrong check or an address outside flash gets a NACK.
std::optional<std::uint32_t> Stm32Bootloader::read_address(DeviceEnd& end, SerialStep step) {
    std::array<std::uint8_t, 5> frame{};
    end.read(frame);
    const std::uint32_t address = std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16 |
                                  std::uint32_t{frame[2]} << 8 | frame[3];
    if (xor_of(std::span(frame).first(4)) != frame[4] || !in_flash(address, 1)) {
        end.write(NACK_BYTES);
        return std::nullopt;
    }
    if (!end.answer(step, ACK_BYTES, NACK_BYTES)) return std::nullopt;
    return address;
}

void Stm32Bootloader::read_memory(DeviceEnd& end) {
    if (!end.answer(SerialStep::OtherCommand, ACK_BYTES, NACK_BYTES)) return;
    auto address = read_address(end, SerialStep::OtherCommand);
    if (!address) return;
    const std::uint8_t count = end.read_byte();
    const std::uint8_t check = end.read_byte();
    // The count is one less than the length, so 0xFF asks for 256 bytes, and the whole range must
    // lie in flash, not just its start.
    const std::size_t length = std::size_t{count} + 1;
    if (check != static_cast<std::uint8_t>(~count) || !in_flash(*address, length)) {
        end.write(NACK_BYTES);
        return;
    }
    std::vector<std::uint8_t> reply{ACK};
    auto data = flash(*address, length);
    reply.insert(reply.end(), data.begin(), data.end());
    end.answer(SerialStep::OtherCommand, reply, NACK_BYTES);
}

void Stm32Bootloader::go(DeviceEnd& end) {
    if (!end.answer(SerialStep::OtherCommand, ACK_BYTES, NACK_BYTES)) return;
    auto address = read_address(end, SerialStep::OtherCommand);
    if (!address) return;
    {
        std::lock_guard lock(mutex_);
        // Recorded under the mutex before hanging, so started_at shows the address once the jump
        // is made.
        started_at_ = *address;
    }
    // The processor has left the boot loader.
    end.hang();
}

void Stm32Bootloader::write_memory(DeviceEnd& end) {
    if (!end.answer(SerialStep::WriteCommand, ACK_BYTES, NACK_BYTES)) return;
    auto address = read_address(end, SerialStep::WriteAddress);
    if (!address) return;
    const std::uint8_t count = end.read_byte();
    std::vector<std::uint8_t> data(std::size_t{count} + 1);
    end.read(data);
    const std::uint8_t checksum = end.read_byte();
    // The checksum covers the count byte and the data, hence the count as seed; count 3 means a
    // 4-byte write.
    if (xor_of(data, count) != checksum || !in_flash(*address, data.size())) {
        end.write(NACK_BYTES);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        auto at = flash_.begin() + (*address - FLASH_START);
        // Bytes are ANDed in, as flash only clears bits on a write: 0x0F written over 0xF0 leaves
        // 0x00 until the page is erased.
        for (auto b : data) *at++ &= b;
    }
    end.answer(SerialStep::WriteData, ACK_BYTES, NACK_BYTES);
}

void Stm32Bootloader::extended_erase(DeviceEnd& end) {
    if (!end.answer(SerialStep::EraseCommand, ACK_BYTES, NACK_BYTES)) return;
    std::array<std::uint8_t, 2> head{};
    end.read(head);
    const std::uint16_t n = static_cast<std::uint16_t>(head[0] << 8 | head[1]);
    std::vector<std::uint16_t> pages;
    std::uint8_t sum = xor_of(head);
    if (n >= 0xFFF0) {
        // Mass erase (0xFFFF) or one of the two banks (0xFFFE, 0xFFFD).
        const std::uint16_t all = FLASH_SIZE / PAGE_SIZE;
        // 0xFFFD erases from the middle page to the end, 0xFFFE from page 0 to the middle, and
        // 0xFFFF every page.
        const std::uint16_t first = n == 0xFFFD ? all / 2 : 0;
        const std::uint16_t last = n == 0xFFFE ? all / 2 : all;
        // Codes 0xFFF0 to 0xFFFC are refused after their checksum byte is read, so the next
        // command starts on the right byte.
        if (n < 0xFFFD) {
            end.read_byte();
            end.write(NACK_BYTES);
            return;
        }
        for (std::uint16_t p = first; p < last; ++p) pages.push_back(p);
    } else {
        // n is one less than the page count, and each page number is two bytes, high first, so n =
        // 1 reads four bytes for two pages.
        std::vector<std::uint8_t> numbers(2 * (std::size_t{n} + 1));
        end.read(numbers);
        sum = xor_of(numbers, sum);
        for (std::size_t i = 0; i < numbers.size(); i += 2)
            pages.push_back(static_cast<std::uint16_t>(numbers[i] << 8 | numbers[i + 1]));
    }
    const std::uint8_t checksum = end.read_byte();
    // Checksum and page range are both checked before anything is erased, so a bad list erases
    // nothing.
    const bool valid = std::all_of(pages.begin(), pages.end(), [](auto p) { return p < FLASH_SIZE / PAGE_SIZE; });
    if (checksum != sum || !valid) {
        end.write(NACK_BYTES);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto p : pages) {
            std::fill_n(flash_.begin() + std::size_t{p} * PAGE_SIZE, PAGE_SIZE, 0xFF);
            // Pages are appended in erase order, repeats included, for erased_pages.
            erased_.push_back(p);
        }
    }
    end.answer(SerialStep::EraseList, ACK_BYTES, NACK_BYTES);
}

bool Stm32Bootloader::in_flash(std::uint32_t address, std::size_t length) const {
    // Widening to 64 bits keeps the offset plus length from wrapping near the top of the 32-bit
    // range.
    return address >= FLASH_START && std::uint64_t{address} - FLASH_START + length <= FLASH_SIZE;
}

std::vector<std::uint8_t> Stm32Bootloader::flash(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    auto from = flash_.begin() + (address - FLASH_START);
    // There is no bounds check here; callers check in_flash first.
    return {from, from + static_cast<std::ptrdiff_t>(length)};
}

void Stm32Bootloader::fill_flash(std::uint8_t value) {
    std::lock_guard lock(mutex_);
    // Sets the contents without adding to the erased-page list.
    std::fill(flash_.begin(), flash_.end(), value);
}

std::vector<std::uint16_t> Stm32Bootloader::erased_pages() const {
    std::lock_guard lock(mutex_);
    return erased_;
}

std::optional<std::uint32_t> Stm32Bootloader::started_at() const {
    std::lock_guard lock(mutex_);
    return started_at_;
}

}  // namespace quorvell::sim
