/*
 * Turns serial errors and core errors into one line of diagnostic text. A serial error gives its
 * kind's name, then its message after a colon if it has one, then the system code in parentheses
 * if there is one. A core error names the alternative it holds, and an I/O error also wraps its
 * serial error's text.
 */
#include "kelto_core/core_error.hpp"

#include <fmt/format.h>

namespace kelto_core {

const char* to_string(SerialError::Kind kind) {
    switch (kind) {
        case SerialError::Kind::TimedOut: return "TimedOut";
        case SerialError::Kind::Interrupted: return "Interrupted";
        case SerialError::Kind::NotFound: return "NotFound";
        case SerialError::Kind::PermissionDenied: return "PermissionDenied";
        case SerialError::Kind::ResourceBusy: return "ResourceBusy";
        case SerialError::Kind::InvalidInput: return "InvalidInput";
        case SerialError::Kind::Other: return "Other";
    }
    // A value outside the listed kinds falls out of the switch and reads as Other.
    return "Other";
}

std::string SerialError::diagnostic() const {
    std::string text = to_string(kind);
    if (!message.empty()) text += ": " + message;
    // Example: kind NotFound, message "no such device" and code 2 give "NotFound: no such device
    // (os error 2)". With no message and no code, the result is just "NotFound".
    if (code) text += fmt::format(" (os error {})", *code);
    return text;
}

std::string CoreError::diagnostic() const {
    struct Visitor {
        std::string operator()(const ConnectionError&) const { return "ConnectionError"; }
        std::string operator()(const DeviceNotFoundError&) const { return "DeviceNotFoundError"; }
        std::string operator()(const IoError& e) const { return "IoError(" + e.error.diagnostic() + ")"; }
        std::string operator()(const Timeout&) const { return "Timeout"; }
    };
    // std::visit picks the Visitor overload for whichever alternative v_ holds. Only IoError adds
    // detail to its name.
    return std::visit(Visitor{}, v_);
}

}  // namespace kelto_core
