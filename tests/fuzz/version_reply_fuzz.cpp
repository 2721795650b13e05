// libFuzzer target: every message the MIDI input can deliver, through the
// version reply handler. Whatever arrives, the handler must not fail and must
// leave a valid UTF-8 text behind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "version_reply.hpp"

namespace {

// Checked independently of the repair code: decodes each sequence by its bit
// pattern and refuses overlong forms, surrogates and values past U+10FFFF.
bool is_valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p++;
        int more;
        std::uint32_t value, minimum;
        if (lead < 0x80) continue;
        if ((lead & 0xE0) == 0xC0) { more = 1; value = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { more = 2; value = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { more = 3; value = lead & 0x07; minimum = 0x10000; }
        else return false;
        for (int i = 0; i < more; ++i) {
            if (p == end || (*p & 0xC0) != 0x80) return false;
            value = (value << 6) | (*p++ & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> message(data, size);

    quorvell::DeviceVersion version("1.0");
    quorvell::on_version_reply(message, version);
    std::string text = version.get();
    if (!is_valid_utf8(text)) __builtin_trap();
    // A version, when there is one, is two single ASCII digits.
    auto parsed = quorvell::parse_version(text);
    if (parsed && (parsed->major > 9 || parsed->minor > 9)) __builtin_trap();

    // The repair on its own: valid output, and valid input left as it is.
    std::string repaired = quorvell::repair_utf8(message);
    if (!is_valid_utf8(repaired)) __builtin_trap();
    std::string raw(reinterpret_cast<const char*>(data), size);
    parsed = quorvell::parse_version(raw);  // the parser takes bytes that are not UTF-8 too
    if (parsed && (parsed->major > 9 || parsed->minor > 9)) __builtin_trap();
    if (is_valid_utf8(raw) && repaired != raw) __builtin_trap();
    return 0;
}
