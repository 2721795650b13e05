#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelto_core {

// Strict conversions: a lone surrogate, an overlong or truncated sequence and
// anything past U+10FFFF make the text invalid, and the result empty.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace kelto_core
