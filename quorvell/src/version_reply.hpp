#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvell {

// The installed-version texts the check itself may leave.
inline constexpr std::string_view VERSION_UNKNOWN = "Unknown";      // the MIDI pair did not open
inline constexpr std::string_view VERSION_NO_REPLY = "1.0";         // no reply was accepted in time
inline constexpr std::string_view VERSION_CORRUPTED = "Corrupted";  // the reply's hashes differ


// The instrument's answer to a version request: F0, the manufacturer
// identifier, 7E 03 05, three hashes of ten 7-bit groups each (UI, USB,
// voice), the version text and a final byte.
inline constexpr std::uint8_t VERSION_REPLY_COMMAND = 0x05;
inline constexpr std::size_t HASH_SIZE = 10;
inline constexpr std::size_t VERSION_TEXT_OFFSET = 7 + 3 * HASH_SIZE;
inline constexpr std::size_t VERSION_REPLY_MIN_SIZE = VERSION_TEXT_OFFSET + 1;

// The instrument's version text, shared by the version check, the MIDI
// service's thread and the window; only ever copied or replaced whole.
class DeviceVersion {
public:
    explicit DeviceVersion(std::string_view text) : text_(text) {}
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    bool is(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return text_ == text;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The USB-firmware hash of the last version reply accepted; 0 until one
// arrives. Written on the MIDI service's thread during the version check, read
// by the update afterwards.
inline std::atomic<std::uint64_t> device_usb_hash{0};

// One hash: byte i carries bits 7i to 7i+6, least significant group first.
std::uint64_t decode_hash(std::span<const std::uint8_t, HASH_SIZE> groups);

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::span<const std::uint8_t> bytes);

// The handler of every message on the check's MIDI input: a version reply
// stores its USB hash and replaces `version` by its text, or by "Corrupted"
// when its three hashes differ; anything else is passed over.
void on_version_reply(std::span<const std::uint8_t> message, DeviceVersion& version);

// A version read from a text: the digits on either side of its first
// "digit.digit" ("V1.5" is 1.5, "V1.10" reads as 1.1, "V10.2" as 0.2). The
// match takes the decimal digits of every script, the version only ASCII
// ones: a first pair in another script gives none.
struct ParsedVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    auto operator<=>(const ParsedVersion&) const = default;
};
std::optional<ParsedVersion> parse_version(std::string_view text);

}  // namespace quorvell
