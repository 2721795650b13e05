#include <cstdint>

#include <gtest/gtest.h>

#include "kelto_core/windows_serial_errors.hpp"

namespace {

using kelto_core::SerialError;
using Kind = SerialError::Kind;

struct Case {
    std::uint32_t code;
    const char* meaning;
    Kind kind;
};

// The codes a serial port gives on Windows, and the kinds the transfer loops
// act on: time-outs are retried until the deadline, and a port that another
// program holds is refused permission, as on Linux.
TEST(WindowsSerialErrors, GivesEachSystemCodeItsKind) {
    const Case cases[] = {
        {5, "access denied: the port is held by another program", Kind::PermissionDenied},
        {121, "the semaphore time-out expired", Kind::TimedOut},
        {258, "the wait timed out", Kind::TimedOut},
        {1460, "the operation timed out", Kind::TimedOut},
        {995, "the transfer was given up below the facility", Kind::TimedOut},
        {2, "no such port", Kind::NotFound},
        {3, "no such path", Kind::NotFound},
        {1167, "the device is not connected", Kind::NotFound},
        {87, "a parameter the driver refuses", Kind::InvalidInput},
        {4, "too many open files (EINTR's number on Linux)", Kind::Other},
        {110, "the device cannot be opened (ETIMEDOUT's number on Linux)", Kind::Other},
        {31, "the device does not work", Kind::Other},
        {22, "the device does not know the command", Kind::Other},
        {0, "no error recorded", Kind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelto_core::windows_serial_error_kind(c.code), c.kind)
            << c.code << " (" << c.meaning << ") gives " << kelto_core::to_string(
                   kelto_core::windows_serial_error_kind(c.code));
}

}  // namespace
