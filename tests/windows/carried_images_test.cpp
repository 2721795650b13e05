// The carried images in a Windows program (run under Wine).

#include <gtest/gtest.h>
#include <windows.h>

#include "firmware/images.hpp"

namespace {

// Embedded as read-only data: a stray write faults instead of changing the
// firmware that is written into the instrument.
TEST(WindowsCarriedImages, LieInReadOnlyMemory) {
    for (auto image : {quorvell::firmware::USB_FIRMWARE, quorvell::firmware::VOICE_UPDATE_HELPER,
                       quorvell::firmware::UI_FIRMWARE_PART1, quorvell::firmware::UI_FIRMWARE_PART2,
                       quorvell::firmware::VOICE_FIRMWARE}) {
        MEMORY_BASIC_INFORMATION memory{};
        ASSERT_NE(VirtualQuery(image.data(), &memory, sizeof memory), 0u);
        EXPECT_EQ(memory.Protect, static_cast<DWORD>(PAGE_READONLY));
    }
}

}  // namespace
