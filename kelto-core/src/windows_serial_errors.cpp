#include "kelto_core/windows_serial_errors.hpp"

namespace kelto_core {
namespace {

// Windows system error codes, by value: this file builds on every system.
// Prefixed, so that no macro of the Windows headers can stand in for one.
enum WindowsError : std::uint32_t {
    CODE_FILE_NOT_FOUND = 2,
    CODE_PATH_NOT_FOUND = 3,
    CODE_ACCESS_DENIED = 5,  // among others: the port is held by another program
    CODE_INVALID_PARAMETER = 87,
    CODE_SEM_TIMEOUT = 121,
    CODE_WAIT_TIMEOUT = 258,
    CODE_OPERATION_ABORTED = 995,
    CODE_DEVICE_NOT_CONNECTED = 1167,
    CODE_TIMEOUT = 1460,
};

}  // namespace

SerialError::Kind windows_serial_error_kind(std::uint32_t code) {
    switch (code) {
        case CODE_SEM_TIMEOUT:
        case CODE_WAIT_TIMEOUT:
        case CODE_TIMEOUT:
        // libserialport starts and awaits each transfer on the calling thread,
        // so an aborted one was given up below it (a driver's time-out, a
        // device going away), never interrupted on purpose. As a time-out it
        // is retried only until the caller's deadline; as an interruption a
        // drain would retry it at once, for as long as it keeps failing.
        case CODE_OPERATION_ABORTED: return SerialError::Kind::TimedOut;
        case CODE_FILE_NOT_FOUND:
        case CODE_PATH_NOT_FOUND:
        case CODE_DEVICE_NOT_CONNECTED: return SerialError::Kind::NotFound;
        case CODE_ACCESS_DENIED: return SerialError::Kind::PermissionDenied;
        case CODE_INVALID_PARAMETER: return SerialError::Kind::InvalidInput;
        default: return SerialError::Kind::Other;
    }
}

}  // namespace kelto_core
