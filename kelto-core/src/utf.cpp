/*
 * Converts between UTF-8 and UTF-16 with Boost.Locale's utf_to_utf under the stop policy, which
 * throws conversion_error on invalid input. Each function turns that error into an empty result.
 */
#include "utf.hpp"

#include <boost/locale/encoding_utf.hpp>

namespace kelto_core {

using boost::locale::conv::conversion_error;
using boost::locale::conv::stop;
using boost::locale::conv::utf_to_utf;

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    try {
        return utf_to_utf<char>(units.data(), units.data() + units.size(), stop);
    } catch (const conversion_error&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    try {
        return utf_to_utf<char16_t>(text.data(), text.data() + text.size(), stop);
    } catch (const conversion_error&) {
        return std::nullopt;
    }
}

// Validity is checked by converting the text and discarding the result.
bool is_valid_utf8(std::string_view text) { return utf8_to_utf16(text).has_value(); }

}  // namespace kelto_core
