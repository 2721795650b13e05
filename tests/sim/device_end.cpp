#include "sim/device_end.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace quorvell::sim {
namespace {

// What a confused device might put on the line: never an answer of either
// protocol.
constexpr std::array<std::uint8_t, 3> STRAY_BYTES = {0x00, 0xA5, 0x0D};

}  // namespace

DeviceEnd::DeviceEnd(PseudoTerminal& terminal) : terminal_(terminal), wake_(eventfd(0, EFD_CLOEXEC)) {
    if (wake_ < 0) throw std::runtime_error("eventfd failed");
}

DeviceEnd::~DeviceEnd() { ::close(wake_); }

void DeviceEnd::interrupt() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void DeviceEnd::restart() {
    pollfd fd = {wake_, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    }
    last_heard_ = Clock::now();
}

bool DeviceEnd::wait_readable(std::optional<std::chrono::nanoseconds> timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds(0));
    while (true) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {terminal_.controller(), POLLIN, 0}};
        int wait_ms = -1;
        if (timeout) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // A hung-up device has no line to watch.
        int watched = terminal_.controller() >= 0 ? 2 : 1;
        int ready = ::poll(fds, watched, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw std::runtime_error("poll failed");
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
            throw Interrupted{};
        }
        if (watched == 2 && (fds[1].revents & POLLIN)) return true;
        if (timeout && std::chrono::steady_clock::now() >= deadline) return false;
        if (ready > 0 && watched == 2 && (fds[1].revents & (POLLHUP | POLLERR))) {
            // Nobody can talk to us now; wait for the interruption only.
            pause(std::chrono::milliseconds(5));
        }
    }
}

void DeviceEnd::pause(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    pause_until(Clock::now() + duration);
}

void DeviceEnd::pause_until(Clock::time_point deadline) {
    while (true) {
        const auto left = deadline - Clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        // ppoll waits to the nanosecond where poll would round to whole
        // milliseconds, and still gives way to an interruption.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait = {static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        pollfd fd = {wake_, POLLIN, 0};
        if (::ppoll(&fd, 1, &wait, nullptr) > 0) break;
    }
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    throw Interrupted{};
}

std::uint8_t DeviceEnd::read_byte() {
    std::uint8_t byte = 0;
    read(std::span(&byte, 1));
    return byte;
}

void DeviceEnd::read(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        wait_readable(std::nullopt);
        auto got = ::read(terminal_.controller(), bytes.data(), bytes.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // EIO: no client has the port open and we hold the far end
            // ourselves, so this does not last; look again shortly.
            pause(std::chrono::milliseconds(5));
            continue;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        last_heard_ = Clock::now();
    }
}

std::uint32_t DeviceEnd::read_u32_le() {
    std::array<std::uint8_t, 4> b{};
    read(b);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void DeviceEnd::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (terminal_.controller() < 0) hang();
        auto wrote = ::write(terminal_.controller(), bytes.data(), bytes.size());
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
            pause(std::chrono::milliseconds(1));
            continue;
        }
        if (wrote < 0) hang();
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
}

void DeviceEnd::hang() {
    while (true) pause(std::chrono::hours(1));
}

void DeviceEnd::inject(SerialFault fault) {
    std::lock_guard lock(faults_mutex_);
    faults_.push_back(fault);
}

std::optional<SerialFault> DeviceEnd::take_fault(SerialStep step) {
    std::lock_guard lock(faults_mutex_);
    const std::size_t occurrence = answered_[step]++;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->step == step && it->occurrence == occurrence) {
            SerialFault fault = *it;
            faults_.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

bool DeviceEnd::answer(SerialStep step, std::span<const std::uint8_t> reply, std::span<const std::uint8_t> refusal) {
    auto fault = take_fault(step);
    // The latency runs from the moment the request was heard, to a deadline:
    // the time spent taking the request in and acting on it is part of it,
    // rather than added to it, so the benchmarks' floor of round trips times
    // latency is what the device really takes. What it still takes beyond that
    // is counted.
    const auto deadline = last_heard_ + std::chrono::nanoseconds(latency_ns_.load());
    pause_until(deadline);
    late_ns_ += std::max<std::int64_t>(0, std::chrono::nanoseconds(Clock::now() - deadline).count());
    ++round_trips_;
    if (!fault) {
        write(reply);
        return true;
    }
    switch (fault->kind) {
        case FaultKind::Refuse:
            write(refusal);
            return false;
        case FaultKind::StrayBytes:
            write(STRAY_BYTES);
            write(reply);
            return true;
        case FaultKind::Silence:
            hang();
        case FaultKind::Disconnect:
            terminal_.hang_up();
            hang();
        case FaultKind::Late:
            pause(fault->delay);
            write(reply);
            return true;
    }
    return true;
}

}  // namespace quorvell::sim
