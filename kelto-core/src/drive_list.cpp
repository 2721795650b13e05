/*
 * Gives file errors the same text form as serial errors: the kind's name, then the message after a
 * colon if there is one, then the system code in parentheses if there is one.
 */
#include "kelto_core/drive_list.hpp"

#include <fmt/format.h>

namespace kelto_core {
namespace {

const char* kind_name(FileError::Kind kind) {
    switch (kind) {
        case FileError::Kind::NotFound: return "NotFound";
        case FileError::Kind::PermissionDenied: return "PermissionDenied";
        case FileError::Kind::InvalidData: return "InvalidData";
        case FileError::Kind::WriteZero: return "WriteZero";
        case FileError::Kind::Other: return "Other";
    }
    // A kind value outside the switch's cases reads as Other.
    return "Other";
}

}  // namespace

std::string FileError::diagnostic() const {
    std::string text = kind_name(kind);
    if (!message.empty()) text += ": " + message;
    if (code) text += fmt::format(" (os error {})", *code);
    return text;
}

}  // namespace kelto_core
