// The user's known folders on Windows (run under Wine).

#include <filesystem>

#include <gtest/gtest.h>

#include "known_folders.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WindowsKnownFolders, FindsTheProfileAndBothApplicationDataFolders) {
    auto folders = quorvell::find_known_folders();
    ASSERT_TRUE(folders);
    EXPECT_TRUE(fs::is_directory(folders->profile));
    EXPECT_EQ(folders->roaming_data, folders->profile / "AppData" / "Roaming");
    EXPECT_EQ(folders->local_data, folders->profile / "AppData" / "Local");
}

}  // namespace
