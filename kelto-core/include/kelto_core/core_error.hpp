#pragma once

#include <optional>
#include <string>
#include <variant>

#include "kelto_core/result.hpp"

namespace kelto_core {

// An error of the serial-port facility. Timed-out and interrupted are told
// apart from every other kind because the transfer loops treat them apart.
// ResourceBusy: another program holds the port.
struct SerialError {
    enum class Kind { TimedOut, Interrupted, NotFound, PermissionDenied, ResourceBusy, InvalidInput, Other };

    Kind kind = Kind::Other;
    std::optional<int> code;  // the system's error code, where it gave one
    std::string message;      // the system's or the facility's description

    // "TimedOut", or e.g. "Other: Input/output error (os error 5)".
    std::string diagnostic() const;
};

const char* to_string(SerialError::Kind kind);

// The library's error. Exactly one of four variants; none carries a message of
// its own, only IoError carries the facility error that caused it.
class CoreError {
public:
    struct ConnectionError {};
    struct DeviceNotFoundError {};
    struct IoError {
        SerialError error;
    };
    struct Timeout {};

    CoreError(ConnectionError e) : v_(e) {}
    CoreError(DeviceNotFoundError e) : v_(e) {}
    CoreError(IoError e) : v_(std::move(e)) {}
    CoreError(Timeout e) : v_(e) {}

    static CoreError connection() { return ConnectionError{}; }
    static CoreError device_not_found() { return DeviceNotFoundError{}; }
    static CoreError io(SerialError e) { return IoError{std::move(e)}; }
    static CoreError timeout() { return Timeout{}; }

    bool is_connection_error() const { return std::holds_alternative<ConnectionError>(v_); }
    bool is_device_not_found() const { return std::holds_alternative<DeviceNotFoundError>(v_); }
    bool is_io_error() const { return std::holds_alternative<IoError>(v_); }
    bool is_timeout() const { return std::holds_alternative<Timeout>(v_); }
    const SerialError* io_error() const {
        auto* io = std::get_if<IoError>(&v_);
        return io ? &io->error : nullptr;
    }

    // The only text form of an error: the variant's name, and for IoError the
    // carried error's diagnostic text in parentheses.
    std::string diagnostic() const;

private:
    std::variant<ConnectionError, DeviceNotFoundError, IoError, Timeout> v_;
};

template <class T>
using CoreResult = Expected<T, CoreError>;
using CoreStatus = Status<CoreError>;

}  // namespace kelto_core
