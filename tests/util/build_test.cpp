/*
 * Checks that flash_offset_at_end returns the highest multiple of align that still leaves size
 * bytes before flash_size, and that broken preconditions raise a FatalError.
 */
#include <gtest/gtest.h>

#include "firmware/images.hpp"
#include "kelto_core/fatal_error.hpp"
#include "util/build.hpp"

namespace {

using util::build::flash_offset_at_end;

TEST(FlashOffsetAtEnd, PlacesDataAtTheLastAlignedOffsetThatHoldsIt) {
    EXPECT_EQ(flash_offset_at_end(1, 0x200000, 0x800), 0x1FF800u);
    EXPECT_EQ(flash_offset_at_end(0x800, 0x200000, 0x800), 0x1FF800u);
    // Room is 0x200000 - 0x801 = 0x1FF7FF, which rounds down to 0x1FF000.
    EXPECT_EQ(flash_offset_at_end(0x801, 0x200000, 0x800), 0x1FF000u);
    EXPECT_EQ(flash_offset_at_end(0x200000, 0x200000, 0x800), 0u);
    EXPECT_EQ(flash_offset_at_end(0, 0x200000, 0x800), 0x200000u);
    // An unaligned flash size still rounds down: room 0x200123 gives 0x200000.
    EXPECT_EQ(flash_offset_at_end(0, 0x200123, 0x800), 0x200000u);
}

TEST(FlashOffsetAtEnd, TheCarriedPresetDataGoesTo0x11B000) {
    EXPECT_EQ(flash_offset_at_end(quorvell::firmware::UI_FIRMWARE_PART2.size(), 0x200000, 0x800), 0x11B000u);
}

TEST(FlashOffsetAtEnd, BrokenPreconditionsAreFatal) {
    try {
        (void)flash_offset_at_end(0x200001, 0x200000, 0x800);
        FAIL() << "no fatal error";
    } catch (const kelto_core::FatalError& e) {
        EXPECT_EQ(e.message(), "assertion failed: size <= flash_size");
    }
    // A zero alignment raises a fatal error instead of dividing by zero.
    EXPECT_THROW((void)flash_offset_at_end(1, 0x200000, 0), kelto_core::FatalError);
}

}  // namespace
