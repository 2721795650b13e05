/*
 * Checks CoreError's diagnostic text: plain variants give their bare name, while an I/O error
 * nests the serial error's kind, message and OS code and keeps that error reachable.
 */
#include <gtest/gtest.h>

#include "kelto_core/core_error.hpp"

namespace {

using kelto_core::CoreError;
using kelto_core::SerialError;

TEST(CoreError, DiagnosticTextNamesTheVariant) {
    EXPECT_EQ(CoreError::connection().diagnostic(), "ConnectionError");
    EXPECT_EQ(CoreError::device_not_found().diagnostic(), "DeviceNotFoundError");
    EXPECT_EQ(CoreError::timeout().diagnostic(), "Timeout");
}

TEST(CoreError, IoErrorCarriesTheFacilityErrorInParentheses) {
    CoreError e = CoreError::io(SerialError{SerialError::Kind::Other, 5, "Input/output error"});
    EXPECT_EQ(e.diagnostic(), "IoError(Other: Input/output error (os error 5))");
    // ASSERT rather than EXPECT, so that a null pointer stops the test before the next check
    // dereferences it.
    ASSERT_NE(e.io_error(), nullptr);
    EXPECT_EQ(e.io_error()->code, 5);
}

}  // namespace
