#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulated_midi.hpp"
#include "support/log_capture.hpp"
#include "version_reply.hpp"

namespace {

using namespace quorvell;
using quorvell::testing::LogCapture;
using Bytes = std::vector<std::uint8_t>;

// A reply whose three hashes are all `groups`, taken as they are on the wire.
Bytes reply_with_hash_groups(const std::array<std::uint8_t, 10>& groups) {
    Bytes message = quorvell::sim::version_reply(0, "V1.5");
    for (int hash = 0; hash < 3; ++hash)
        std::copy(groups.begin(), groups.end(), message.begin() + 7 + 10 * hash);
    return message;
}

TEST(VersionReply, HashesAreTenSevenBitGroupsLeastSignificantFirst) {
    struct Case {
        std::array<std::uint8_t, 10> groups;
        std::uint64_t hash;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, UINT64_MAX, "ffffffffffffffff"},
        {{}, 0, "0"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, std::uint64_t{1} << 63, "8000000000000000"},
        {{0x45, 0x04, 0x28, 0x1F, 0x6B, 0x16}, 0xb6b3ea0245, "b6b3ea0245"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(decode_hash(c.groups), c.hash);

        LogCapture log;
        DeviceVersion version("1.0");
        device_usb_hash = 42;
        on_version_reply(reply_with_hash_groups(c.groups), version);
        EXPECT_EQ(device_usb_hash.load(), c.hash);
        std::string h = c.logged;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "DEBUG [quorvell] Got version hashes: UI " + h + ", USB " + h + ", Voice " + h,
                                   "DEBUG [quorvell] Updater version hash is b6b3ea0245"}));
        EXPECT_EQ(version.get(), "V1.5");
    }
}

// A reply as the instrument sends it, byte for byte: F0, the maker's
// identifier 00 21 6B, 7E 03, 05 for the version reply, the UI, USB and
// voice hashes (each 0xB6B3EA0245 in seven-bit groups, least significant
// first), the text "V1.6" and F7.
const Bytes INSTRUMENT_REPLY = {
    0xF0, 0x00, 0x21, 0x6B, 0x7E, 0x03, 0x05,                    //
    0x45, 0x04, 0x28, 0x1F, 0x6B, 0x16, 0x00, 0x00, 0x00, 0x00,  // UI
    0x45, 0x04, 0x28, 0x1F, 0x6B, 0x16, 0x00, 0x00, 0x00, 0x00,  // USB
    0x45, 0x04, 0x28, 0x1F, 0x6B, 0x16, 0x00, 0x00, 0x00, 0x00,  // voice
    'V',  '1',  '.',  '6',  0xF7};

TEST(VersionReply, OnlyAWholeReplyWithItsHeaderIsTaken) {
    struct Case {
        std::string what;
        Bytes message;
        std::string version;  // "1.0": ignored
        std::uint64_t usb_hash;
    };
    const auto changed = [](std::size_t offset, std::uint8_t value, Bytes message = INSTRUMENT_REPLY) {
        message.at(offset) = value;
        return message;
    };
    Bytes no_text = INSTRUMENT_REPLY;
    no_text.erase(no_text.begin() + 37, no_text.end() - 1);
    std::vector<Case> cases = {
        {"the instrument's reply", INSTRUMENT_REPLY, "V1.6", 0xB6B3EA0245},
        {"38 bytes: no text", no_text, "", 0xB6B3EA0245},
        {"37 bytes", Bytes(no_text.begin(), no_text.end() - 1), "1.0", 0},
        {"any final byte", changed(41, 0x00), "V1.6", 0xB6B3EA0245},
        {"UI hash differs", changed(7, 0x46), "Corrupted", 0xB6B3EA0245},
        {"USB hash differs", changed(17, 0x46), "Corrupted", 0xB6B3EA0246},
        {"voice hash differs in its last group", changed(36, 0x01), "Corrupted", 0xB6B3EA0245},
        {"clock", {0xF8}, "1.0", 0},
        {"nothing", {}, "1.0", 0},
    };
    // Any other header is another message, whichever of its seven bytes differs.
    for (std::size_t offset = 0; offset < 7; ++offset)
        cases.push_back({"header byte " + std::to_string(offset) + " differs",
                         changed(offset, static_cast<std::uint8_t>(INSTRUMENT_REPLY[offset] ^ 0x01)), "1.0", 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceVersion version("1.0");
        device_usb_hash = 0;
        on_version_reply(c.message, version);
        EXPECT_EQ(version.get(), c.version);
        EXPECT_EQ(device_usb_hash.load(), c.usb_hash);
    }
}

TEST(VersionReply, TextThatIsNotUtf8IsRepairedNotRefused) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    const std::vector<Case> cases = {
        {"V1.5 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "V1.5 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"V\x80" "1.6", "V" + bad + "1.6"},                   // a stray continuation byte
        {"V1.6\xE2\x82", "V1.6" + bad},                       // cut off at the end
        {"\xF0\x9F\x98" "A", bad + "A"},                      // cut off before another character
        {"\xC0\xAF", bad + bad},                              // overlong
        {"\xED\xA0\x80", bad + bad + bad},                    // a surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},          // above U+10FFFF
        {"\xFF\xFE", bad + bad},
    };
    for (const auto& c : cases) {
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(repair_utf8(bytes), c.text) << c.bytes;
        DeviceVersion version("1.0");
        on_version_reply(quorvell::sim::version_reply(1, 1, 1, bytes), version);
        EXPECT_EQ(version.get(), c.text);
    }
}

TEST(VersionReply, ParseVersionReadsTheDigitsBesideTheFirstPoint) {
    struct Case {
        const char* text;
        std::optional<ParsedVersion> parsed;
    };
    const std::vector<Case> cases = {
        {"V1.5", ParsedVersion{1, 5}},     {"1.0", ParsedVersion{1, 0}},
        {"V1.10", ParsedVersion{1, 1}},    {"V10.2", ParsedVersion{0, 2}},
        {"v.2 3.4", ParsedVersion{3, 4}},  {"Unknown", std::nullopt},
        {"Corrupted", std::nullopt},       {"", std::nullopt},
        {"1.", std::nullopt},              {"\xD9\xA1.\xD9\xA2", std::nullopt},  // Arabic-Indic digits
        // A first pair in another script is found and gives none, whatever follows.
        {"\xD9\xA1.\xD9\xA2 1.6", std::nullopt},          // Arabic-Indic
        {"V1.\xD9\xA5 1.6", std::nullopt},                 // an ASCII major, an Arabic-Indic minor
        {"\xE0\xA5\xA7.\xE0\xA5\xA8 2.0", std::nullopt},  // Devanagari
        {"\xEF\xBC\x91.\xEF\xBC\x95 1.6", std::nullopt},  // fullwidth
        {"\xF0\x9D\x9F\x8F.\xF0\x9D\x9F\x93 1.6", std::nullopt},  // mathematical bold, beyond the BMP
        // Numbers that are not decimal digits do not match: superscripts, Roman numerals.
        {"\xC2\xB2.\xC2\xB3 1.6", ParsedVersion{1, 6}},
        {"\xE2\x85\xA0.\xE2\x85\xA1 1.6", ParsedVersion{1, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.parsed) << c.text;
}

}  // namespace
