#pragma once

#include <string_view>

namespace quorvell {

// The version of the firmware this program carries.
inline constexpr std::string_view UPDATER_VERSION = "V1.5";

}  // namespace quorvell
