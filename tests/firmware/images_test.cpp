/*
 * Checks the firmware images the program carries: their exact byte lengths, the UF2 block layout
 * of the USB image, and a Cortex-M vector table at the start of both voice images. The checks read
 * raw bytes through one little-endian word reader, so they do not depend on the updater code.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "firmware/images.hpp"

namespace {

using namespace quorvell::firmware;

// The memcpy avoids an unaligned word read at p; the four bytes form a word in host order.
std::uint32_t le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(FirmwareImages, CarriedImagesHaveTheirExactLengths) {
    EXPECT_EQ(USB_FIRMWARE.size(), 112'128u);
    EXPECT_EQ(VOICE_UPDATE_HELPER.size(), 41'952u);
    EXPECT_EQ(UI_FIRMWARE_PART1.size(), 640'488u);
    EXPECT_EQ(UI_FIRMWARE_PART2.size(), 936'538u);
    EXPECT_EQ(VOICE_FIRMWARE.size(), 616'717u);
}

TEST(FirmwareImages, UsbFirmwareIsAnRp2040Uf2File) {
    constexpr std::uint32_t blocks = 219;
    // 219 blocks of 512 bytes is 112,128 bytes, the length the test above expects; each block
    // carries 256 payload bytes, so 56,064 bytes of code.
    ASSERT_EQ(USB_FIRMWARE.size(), blocks * 512);
    for (std::uint32_t n = 0; n < blocks; ++n) {
        const std::uint8_t* b = USB_FIRMWARE.data() + n * 512;
        SCOPED_TRACE(n);
        EXPECT_EQ(le32(b + 0), 0x0A324655u);
        EXPECT_EQ(le32(b + 4), 0x9E5D5157u);
        EXPECT_EQ(le32(b + 8) & 0x2000u, 0x2000u) << "family ID present";
        // The blocks must follow one another in flash with no gaps: block 2, for example, must
        // target 0x10000000 + 512 = 0x10000200.
        EXPECT_EQ(le32(b + 12), 0x10000000u + n * 256);
        EXPECT_EQ(le32(b + 16), 256u);
        EXPECT_EQ(le32(b + 20), n);
        EXPECT_EQ(le32(b + 24), blocks);
        EXPECT_EQ(le32(b + 28), 0xE48BFF56u);
        EXPECT_EQ(le32(b + 508), 0x0AB16F30u);
    }
}

TEST(FirmwareImages, VoiceImagesStartWithAVectorTable) {
    for (auto image : {VOICE_UPDATE_HELPER, VOICE_FIRMWARE}) {
        // Word 0 is the initial stack pointer and word 1 is the reset handler, which must point
        // inside the image as placed at 0x08000000 and have bit 0 set.
        std::uint32_t stack_top = le32(image.data());
        std::uint32_t reset = le32(image.data() + 4);
        EXPECT_GE(stack_top, 0x20000000u);
        EXPECT_LT(stack_top, 0x20100000u);
        EXPECT_GE(reset, 0x08000000u);
        EXPECT_LT(reset, 0x08000000u + image.size());
        EXPECT_EQ(reset & 1u, 1u) << "Thumb bit";
    }
}

}  // namespace
