#pragma once

#include <chrono>
#include <cstdint>

#include <kelto_core/duration.hpp>

#include "update_sequence.hpp"
#include "window_wiring.hpp"

namespace quorvell::testing {

constexpr kelto_core::Duration divided(kelto_core::Duration duration, std::uint64_t divisor) {
    const std::uint64_t nanos = (duration.secs * 1'000'000'000 + duration.nanos) / divisor;
    return {nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

// The program's timings with every wait cut down so that a whole update takes
// seconds, and every count left as the program has it: the tests that count
// drive searches or connection attempts then see the program's own numbers.
// Starts from a copy, so that whatever the program adds is kept as it is.
constexpr UpdateTimings shortened(UpdateTimings timings) {
    // Still generous: it bounds waits that a healthy device answers at once,
    // on a machine busy with other tests.
    timings.serial_timeout = divided(timings.serial_timeout, 3);
    timings.usb_pause = divided(timings.usb_pause, 20);
    timings.open_pause = divided(timings.open_pause, 20);
    return timings;
}

constexpr ProgramTimings shortened(ProgramTimings timings) {
    timings.update = shortened(timings.update);
    timings.version_poll_interval /= 20;
    timings.version_reply_limit /= 10;
    return timings;
}

inline constexpr UpdateTimings FAST_TIMINGS = shortened(UPDATE_TIMINGS);
inline constexpr ProgramTimings FAST_PROGRAM_TIMINGS = shortened(PROGRAM_TIMINGS);

}  // namespace quorvell::testing
