#include "version_reply.hpp"

#include <algorithm>

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <kelto_core/log.hpp>
#include <kelto_core/midi_connection.hpp>

#include "firmware/images.hpp"
#include "log_file.hpp"

namespace quorvell {
namespace {

bool has_reply_header(std::span<const std::uint8_t> message) {
    const auto& prefix = kelto_core::SYSEX_PREFIX;
    return std::equal(prefix.begin(), prefix.end(), message.begin()) &&
           message[prefix.size()] == VERSION_REPLY_COMMAND;
}

std::uint64_t hash_at(std::span<const std::uint8_t> message, std::size_t offset) {
    return decode_hash(message.subspan(offset).first<HASH_SIZE>());
}

// What a lead byte promises: the sequence's length and the range of its second
// byte, which rules out overlong forms, surrogates and values above U+10FFFF.
struct Lead {
    std::size_t length = 0;  // 0: not a lead byte
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

Lead lead_of(std::uint8_t byte) {
    if (byte < 0x80) return {1};
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many bytes at the start of `bytes` belong to one sequence: all of a
// valid one, or the longest start of one that breaks off (at least one byte),
// which the usual practice replaces by one U+FFFD.
std::size_t sequence_length(std::span<const std::uint8_t> bytes, bool& valid) {
    Lead lead = lead_of(bytes[0]);
    std::size_t taken = 1;
    while (taken < lead.length && taken < bytes.size()) {
        std::uint8_t low = taken == 1 ? lead.low : 0x80;
        std::uint8_t high = taken == 1 ? lead.high : 0xBF;
        if (bytes[taken] < low || bytes[taken] > high) break;
        ++taken;
    }
    valid = lead.length != 0 && taken == lead.length;
    return taken;
}

}  // namespace

std::uint64_t decode_hash(std::span<const std::uint8_t, HASH_SIZE> groups) {
    std::uint64_t hash = 0;
    // Bytes are taken whole: shifted past bit 63, the tenth byte's upper bits fall away.
    for (std::size_t i = 0; i < HASH_SIZE; ++i) hash |= std::uint64_t{groups[i]} << (7 * i);
    return hash;
}

std::string repair_utf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        bool valid = false;
        std::size_t length = sequence_length(bytes, valid);
        if (valid)
            text.append(reinterpret_cast<const char*>(bytes.data()), length);
        else
            text += "\xEF\xBF\xBD";
        bytes = bytes.subspan(length);
    }
    return text;
}

void on_version_reply(std::span<const std::uint8_t> message, DeviceVersion& version) {
    if (message.size() < VERSION_REPLY_MIN_SIZE || !has_reply_header(message)) return;

    std::uint64_t ui = hash_at(message, 7);
    std::uint64_t usb = hash_at(message, 7 + HASH_SIZE);
    std::uint64_t voice = hash_at(message, 7 + 2 * HASH_SIZE);
    device_usb_hash.store(usb, std::memory_order_relaxed);
    kelto_core::log::debug(MODULE, "Got version hashes: UI {:x}, USB {:x}, Voice {:x}", ui, usb, voice);
    kelto_core::log::debug(MODULE, "Updater version hash is {}", firmware::USB_FIRMWARE_HASH_TEXT);

    if (ui == usb && ui == voice) {
        // The text runs up to the final byte, whatever that byte is. This runs
        // on the MIDI service's thread, so bytes that are not UTF-8 are
        // repaired rather than refused.
        auto text = message.subspan(VERSION_TEXT_OFFSET, message.size() - VERSION_REPLY_MIN_SIZE);
        version.set(repair_utf8(text));
    } else {
        version.set(std::string(VERSION_CORRUPTED));
    }
}

std::optional<ParsedVersion> parse_version(std::string_view text) {
    // With Unicode properties \d is any decimal digit (category Nd): a text
    // whose first "digit.digit" is in another script reads as no version,
    // even when an ASCII pair follows it.
    const QRegularExpression pattern(QStringLiteral(R"((\d)\.(\d))"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!match.hasMatch()) return std::nullopt;
    // Only an ASCII digit converts; a digit beyond the BMP is two UTF-16 units.
    auto digit = [&](int group) -> std::optional<std::uint64_t> {
        const QStringView captured = match.capturedView(group);
        if (captured.size() != 1 || captured[0] < u'0' || captured[0] > u'9') return std::nullopt;
        return static_cast<std::uint64_t>(captured[0].unicode() - u'0');
    };
    auto major = digit(1);
    auto minor = digit(2);
    if (!major || !minor) return std::nullopt;
    return ParsedVersion{*major, *minor};
}

}  // namespace quorvell
