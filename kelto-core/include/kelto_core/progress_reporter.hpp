#pragma once

#include <concepts>
#include <string>

namespace kelto_core {

// How a flashing procedure tells its caller what it is doing. A compile-time
// parameter of each procedure, so the library keeps no table of operations.
template <class R>
concept ProgressReporter = requires(R& r, float fraction, std::string text, bool flag) {
    { r.set_progress(fraction) } -> std::same_as<void>;
    { r.set_status(std::move(text)) } -> std::same_as<void>;
    { r.set_busy(flag) } -> std::same_as<void>;
};

// The three status texts the library uses.
inline constexpr const char* STATUS_CONNECTING = "Connecting...";
inline constexpr const char* STATUS_ERASING = "Erasing...";
inline constexpr const char* STATUS_PROGRAMMING = "Programming...";

// Every procedure starts by showing the same indeterminate "connecting" state.
template <ProgressReporter R>
void report_connecting(R& reporter) {
    reporter.set_status(STATUS_CONNECTING);
    reporter.set_progress(0.0f);
    reporter.set_busy(true);
}

}  // namespace kelto_core
