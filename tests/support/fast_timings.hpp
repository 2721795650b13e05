#pragma once

#include "update_sequence.hpp"

namespace quorvell::testing {

// The program's waits, cut down so a whole update takes seconds. The serial
// time-out stays generous: it bounds waits that a healthy device answers at once.
inline constexpr UpdateTimings FAST_TIMINGS{
    .serial_timeout = kelto_core::Duration::from_secs(3),
    .usb_passes = 20,
    .usb_pause = kelto_core::Duration::from_millis(50),
    .open_attempts = 21,
    .open_pause = kelto_core::Duration::from_millis(50),
};

}  // namespace quorvell::testing
