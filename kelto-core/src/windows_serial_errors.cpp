#include "kelto_core/windows_serial_errors.hpp"

namespace kelto_core {
namespace {

// Windows system error codes, by value: this file builds on every system.
enum WindowsError : std::uint32_t {
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    ACCESS_DENIED = 5,  // among others: the port is held by another program
    INVALID_PARAMETER = 87,
    SEM_TIMEOUT = 121,
    WAIT_TIMEOUT = 258,
    OPERATION_ABORTED = 995,
    DEVICE_NOT_CONNECTED = 1167,
    TIMEOUT = 1460,
};

}  // namespace

SerialError::Kind windows_serial_error_kind(std::uint32_t code) {
    switch (code) {
        case SEM_TIMEOUT:
        case WAIT_TIMEOUT:
        case TIMEOUT:
        // libserialport starts and awaits each transfer on the calling thread,
        // so an aborted one was given up below it (a driver's time-out, a
        // device going away), never interrupted on purpose. As a time-out it
        // is retried only until the caller's deadline; as an interruption a
        // drain would retry it at once, for as long as it keeps failing.
        case OPERATION_ABORTED: return SerialError::Kind::TimedOut;
        case FILE_NOT_FOUND:
        case PATH_NOT_FOUND:
        case DEVICE_NOT_CONNECTED: return SerialError::Kind::NotFound;
        case ACCESS_DENIED: return SerialError::Kind::PermissionDenied;
        case INVALID_PARAMETER: return SerialError::Kind::InvalidInput;
        default: return SerialError::Kind::Other;
    }
}

}  // namespace kelto_core
