#pragma once

#include <chrono>
#include <cstdint>

namespace kelto_core {

// A time-out: whole seconds plus nanoseconds, measured on the monotonic clock.
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
    static constexpr Duration from_millis(std::uint64_t ms) {
        return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
    }

    std::chrono::nanoseconds to_chrono() const {
        return std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos);
    }
    bool is_zero() const { return secs == 0 && nanos == 0; }
};

using MonotonicClock = std::chrono::steady_clock;

// True once `timeout` has passed since `start` (a deadline that is reached counts).
inline bool deadline_passed(MonotonicClock::time_point start, Duration timeout) {
    return MonotonicClock::now() - start >= timeout.to_chrono();
}

}  // namespace kelto_core
