#include <gtest/gtest.h>

#include <cstring>

#include "kelto_core/usb_update.hpp"
#include "sim/simulated_loader_drive.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace kelto_core;
using quorvell::sim::is_complete_uf2;
using quorvell::sim::SimulatedLoaderDrive;

std::vector<std::uint8_t> uf2_block(std::uint32_t number, std::uint32_t count) {
    std::vector<std::uint8_t> block(512, 0);
    const std::uint32_t words[] = {0x0A324655, 0x9E5D5157, 0x2000, 0x10000000 + number * 256, 256, number, count};
    std::memcpy(block.data(), words, sizeof words);
    const std::uint32_t end = 0x0AB16F30;
    std::memcpy(block.data() + 508, &end, 4);
    return block;
}

std::vector<std::uint8_t> uf2(std::initializer_list<std::uint32_t> numbers, std::uint32_t count) {
    std::vector<std::uint8_t> image;
    for (auto n : numbers) {
        auto block = uf2_block(n, count);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

// What the loader counts as a whole image.
TEST(SimulatedLoaderDrive, KnowsACompleteUf2Image) {
    EXPECT_TRUE(is_complete_uf2(uf2({0, 1, 2}, 3)));
    EXPECT_TRUE(is_complete_uf2(uf2({2, 0, 1}, 3)));  // in any order
    EXPECT_FALSE(is_complete_uf2(uf2({0, 1}, 3)));     // the last block missing
    EXPECT_FALSE(is_complete_uf2(uf2({0, 1, 1}, 3)));  // one block twice
    EXPECT_FALSE(is_complete_uf2({}));
    auto torn = uf2({0, 1}, 2);
    torn.pop_back();
    EXPECT_FALSE(is_complete_uf2(torn));
    auto bad_magic = uf2({0, 1}, 2);
    bad_magic[512 + 4] ^= 1;  // the second block's second magic number
    EXPECT_FALSE(is_complete_uf2(bad_magic));
}

TEST(SimulatedLoaderDrive, AppearsAfterTheSetNumberOfSearches) {
    SimulatedLoaderDrive board({.in_loader = false, .passes_until_present = 2});
    // One search: the size, then the list into a buffer of that size.
    auto search = [&] {
        std::u16string list(board.logical_drive_strings({}), u'\0');
        std::uint32_t filled = board.logical_drive_strings(list);
        EXPECT_EQ(filled, list.empty() ? 0u : list.size() - 1);
        return list;
    };
    EXPECT_EQ(search(), u"");  // not restarting yet
    board.enter_loader();
    EXPECT_EQ(search(), u"");
    EXPECT_EQ(search(), u"");

    std::u16string root(board.root().begin(), board.root().end());
    EXPECT_EQ(search(), root + u'\0' + u'\0');
    EXPECT_EQ(board.drive_type(root), DriveType::Removable);
    EXPECT_TRUE(is_rp2_drive(board, board.root()));
    EXPECT_EQ(board.searches(), 4u);
}

// The board takes in only what has been flushed to it, and restarts only once
// it holds a whole image.
TEST(SimulatedLoaderDrive, RestartsOnceAWholeImageIsFlushed) {
    SimulatedLoaderDrive board({.in_loader = true});
    int restarts = 0;
    std::vector<std::uint8_t> received;
    board.on_firmware([&](std::vector<std::uint8_t> image) {
        ++restarts;
        received = std::move(image);
    });
    auto image = uf2({0, 1, 2}, 3);
    const std::string path = board.root() + "firmware.uf2";

    {
        auto file = std::move(board.create_for_writing(path)).value();
        ASSERT_EQ(file->write(std::span(image).first(1024)).value(), 1024u);
        ASSERT_TRUE(file->sync());
        EXPECT_EQ(restarts, 0);  // two blocks of three
        ASSERT_EQ(file->write(std::span(image).subspan(1024)).value(), 512u);
        EXPECT_EQ(restarts, 0);  // whole, but not yet flushed
        ASSERT_TRUE(file->sync());
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(received, image);
    EXPECT_FALSE(board.present());
    EXPECT_FALSE(board.open_for_reading(board.root() + "INFO_UF2.TXT"));

    board.enter_loader();  // what was written before is gone from the drive
    EXPECT_FALSE(std::filesystem::exists(board.folder() / "firmware.uf2"));
    EXPECT_TRUE(std::filesystem::exists(board.folder() / "INFO_UF2.TXT"));
}

}  // namespace
