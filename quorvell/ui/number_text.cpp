#include "number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quorvell::ui {

std::string number_text(double value) {
    // Wide enough for any double in fixed notation (309 integer digits) and
    // for the smallest float (about 50 characters).
    std::array<char, 400> buffer{};
    std::to_chars_result written{};
    if (std::fabs(value) < 16777216.0) {
        float single = static_cast<float>(value);
        if (single == 0.0f) single = 0.0f;  // no "-0"
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), single,
                                std::chars_format::fixed);
    } else {
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed);
    }
    return std::string(buffer.data(), written.ptr);
}

}  // namespace quorvell::ui
