#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/pseudo_terminal.hpp"
#include "sim/serial_faults.hpp"

namespace quorvell::sim {

// The simulated device's side of the serial line, used by its personalities
// on the device's own thread: blocking reads that give way when the device
// is switched or stopped, and answers that carry the latency and the
// injected faults.
class DeviceEnd {
public:
    // Thrown out of a personality when it has to stop.
    struct Interrupted {};

    explicit DeviceEnd(PseudoTerminal& terminal);
    ~DeviceEnd();
    DeviceEnd(const DeviceEnd&) = delete;
    DeviceEnd& operator=(const DeviceEnd&) = delete;

    // From any thread: makes the device thread's current or next wait throw
    // Interrupted.
    void interrupt();
    // As a personality starts: forgets the interruptions asked for so far,
    // and counts the start as the last thing heard, so that an answer nobody
    // asked for (the board's greeting) goes out one latency after it.
    void restart();

    std::uint8_t read_byte();
    void read(std::span<std::uint8_t> bytes);
    std::uint32_t read_u32_le();
    void write(std::span<const std::uint8_t> bytes);

    // Answers the host at `step` as the fault plan and the latency say.
    // Returns false when the device refused: `refusal` went out instead.
    bool answer(SerialStep step, std::span<const std::uint8_t> reply, std::span<const std::uint8_t> refusal);

    // Waits until interrupted.
    [[noreturn]] void hang();
    // Waits for `duration`, giving way to an interruption.
    void pause(std::chrono::nanoseconds duration);

    void inject(SerialFault fault);
    void set_latency(std::chrono::nanoseconds latency) { latency_ns_ = latency.count(); }
    std::size_t round_trips() const { return round_trips_; }
    // How much later than their latency allowed the answers went out, in
    // all: the device's own work where there is no latency, the sleep's
    // overshoot where there is. A benchmark counts it to the device.
    std::chrono::nanoseconds lateness() const { return std::chrono::nanoseconds(late_ns_.load()); }

private:
    using Clock = std::chrono::steady_clock;

    // Waits for the line or an interruption; with `timeout`, false when it passed.
    bool wait_readable(std::optional<std::chrono::nanoseconds> timeout);
    void pause_until(Clock::time_point deadline);
    std::optional<SerialFault> take_fault(SerialStep step);

    PseudoTerminal& terminal_;
    int wake_ = -1;  // an eventfd
    std::atomic<std::int64_t> latency_ns_{0};
    std::atomic<std::size_t> round_trips_{0};
    std::atomic<std::int64_t> late_ns_{0};
    Clock::time_point last_heard_ = Clock::now();  // device thread only

    std::mutex faults_mutex_;
    std::vector<SerialFault> faults_;
    std::map<SerialStep, std::size_t> answered_;
};

}  // namespace quorvell::sim
