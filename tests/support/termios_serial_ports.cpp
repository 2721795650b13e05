/*
 * Implements the termios-backed port facility. open() opens the device path non-blocking, switches
 * it to raw mode and wraps the descriptor in a TermiosPort, which closes it on destruction. Each
 * read and write first polls for readiness for up to the port time-out, so a silent line yields
 * the timed-out kind instead of blocking or failing with EAGAIN. OS failures become SerialError
 * values carrying the errno code and its text; EINTR, ENOENT and EACCES get their own kinds, and
 * any other code is Other.
 */
#include "support/termios_serial_ports.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace quorvell::testing {
namespace {

using kelto_core::Expected;
using kelto_core::SerialError;
using kelto_core::Status;

SerialError os_error(int code) {
    SerialError::Kind kind = SerialError::Kind::Other;
    if (code == EINTR) kind = SerialError::Kind::Interrupted;
    if (code == ENOENT) kind = SerialError::Kind::NotFound;
    if (code == EACCES) kind = SerialError::Kind::PermissionDenied;
    return {kind, code, std::strerror(code)};
}

SerialError timed_out() { return {SerialError::Kind::TimedOut, std::nullopt, "operation timed out"}; }

class TermiosPort final : public kelto_core::SerialPort {
public:
    // The time-out is rounded up to whole milliseconds, so 1.5 ms polls for 2 ms and any positive
    // sub-millisecond time-out polls for 1 ms rather than not waiting at all.
    TermiosPort(int fd, kelto_core::Duration timeout)
        : fd_(fd), timeout_ms_(static_cast<int>(
                       std::chrono::ceil<std::chrono::milliseconds>(timeout.to_chrono()).count())) {}
    ~TermiosPort() override { ::close(fd_); }

    Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buffer) override {
        if (auto ready = wait_for(POLLIN); !ready) return std::move(ready).error();
        auto got = ::read(fd_, buffer.data(), buffer.size());
        if (got < 0) return os_error(errno);
        // The far end is gone: a pseudo-terminal reads as empty then.
        if (got == 0 && !buffer.empty()) return SerialError{SerialError::Kind::Other, EIO, std::strerror(EIO)};
        return static_cast<std::size_t>(got);
    }

    Expected<std::uint8_t, SerialError> read_byte() override {
        std::uint8_t byte = 0;
        auto got = read(std::span(&byte, 1));
        if (!got) return std::move(got).error();
        return byte;
    }

    Expected<std::size_t, SerialError> write(std::span<const std::uint8_t> bytes) override {
        if (auto ready = wait_for(POLLOUT); !ready) return std::move(ready).error();
        auto wrote = ::write(fd_, bytes.data(), bytes.size());
        if (wrote < 0) return os_error(errno);
        return static_cast<std::size_t>(wrote);
    }

    Status<SerialError> clear() override {
        if (tcflush(fd_, TCIOFLUSH) != 0) return os_error(errno);
        return {};
    }

private:
    Status<SerialError> wait_for(short events) {
        pollfd fd = {fd_, events, 0};
        int ready = ::poll(&fd, 1, timeout_ms_);
        if (ready < 0) return os_error(errno);
        if (ready == 0) return timed_out();
        return {};
    }

    int fd_;
    int timeout_ms_;
};

}  // namespace

Expected<std::unique_ptr<kelto_core::SerialPort>, SerialError> TermiosSerialPorts::open(
    std::string_view name, const kelto_core::SerialSettings& settings) {
    // O_NONBLOCK keeps open and the later read and write calls from blocking, since waiting is
    // done by poll in wait_for. O_NOCTTY stops the pseudo-terminal from becoming the process's
    // controlling terminal.
    int fd = ::open(std::string(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        // errno is saved first because close() may overwrite it.
        int code = errno;
        ::close(fd);
        return os_error(code);
    }
    // A pseudo-terminal has no rate, parity or modem lines: raw 8N1 is all.
    cfmakeraw(&tio);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        int code = errno;
        ::close(fd);
        return os_error(code);
    }
    return std::unique_ptr<kelto_core::SerialPort>(std::make_unique<TermiosPort>(fd, settings.timeout));
}

}  // namespace quorvell::testing
