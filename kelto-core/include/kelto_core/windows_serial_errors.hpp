#pragma once

#include <cstdint>

#include "kelto_core/core_error.hpp"

namespace kelto_core {

// The kind of a serial-port error from the Windows system error code behind
// it (what GetLastError gave), which libserialport passes on as its error
// code on Windows. Codes that the transfer loops need not tell apart are
// Other. A plain function of the number, so it is checked on any system.
SerialError::Kind windows_serial_error_kind(std::uint32_t code);

}  // namespace kelto_core
