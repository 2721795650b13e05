#pragma once

#include <string>

namespace quorvell::ui {

// A number as the window writes it: the shortest decimal digits that read
// back as the same value, with no exponent, no group separators, no trailing
// zeros and no point for whole numbers. Below 2^24 in magnitude the number is
// first rounded to single precision and written in that precision, so a
// fraction that came in as a float (0.1f) reads "0.1", not its double
// expansion.
std::string number_text(double value);

}  // namespace quorvell::ui
