// The USB drop on Windows' own drive list and file system (run under Wine).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "firmware/images.hpp"
#include "kelto_core/local_files.hpp"
#include "kelto_core/system_drive_list.hpp"
#include "kelto_core/usb_update.hpp"
#include "support/recording_midi_ports.hpp"
#include "support/recording_reporter.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using kelto_core::Duration;
using quorvell::testing::read_file;
using quorvell::testing::TempFolder;
using quorvell::testing::write_file;

std::string utf8(const fs::path& path) {
    auto text = path.u8string();
    return {text.begin(), text.end()};
}

// The run arranges a removable drive (Wine's "floppy" type) and names its root.
TEST(WindowsDriveDrop, WritesTheImageOntoTheRemovableLoaderDrive) {
    const char* named = std::getenv("QUORVELL_REMOVABLE_DRIVE");
    if (named == nullptr) GTEST_SKIP() << "no removable drive arranged (QUORVELL_REMOVABLE_DRIVE)";
    const std::string root = named;
    const fs::path drive(root);
    ASSERT_EQ(GetDriveTypeW(std::wstring(root.begin(), root.end()).c_str()), static_cast<UINT>(DRIVE_REMOVABLE))
        << root << " is not a removable drive";
    std::error_code ignored;
    fs::remove(drive / "firmware.uf2", ignored);
    write_file(drive / "INFO_UF2.TXT", "UF2 Bootloader v3.0\r\nModel: Raspberry Pi RP2\r\nBoard-ID: RPI-RP2\r\n");

    quorvell::testing::RecordingMidiPorts midi;
    kelto_core::SystemDriveList drives;
    quorvell::testing::RecordingReporter reporter;
    auto result = kelto_core::update_usb(midi, drives, quorvell::firmware::USB_FIRMWARE, reporter, 1, Duration{});

    EXPECT_TRUE(result) << result.error().diagnostic();
    EXPECT_EQ(midi.commands(), std::vector{kelto_core::SysexCommand::BootUsbMassStorage});
    const auto& image = quorvell::firmware::USB_FIRMWARE;
    EXPECT_EQ(read_file(drive / "firmware.uf2"), std::vector<std::uint8_t>(image.begin(), image.end()));
    fs::remove(drive / "firmware.uf2", ignored);
    fs::remove(drive / "INFO_UF2.TXT", ignored);
}

// While the image is written, others may read the file (the loader's driver,
// a virus scanner, the user's file manager), as with an ordinary copy; a
// second writer is still kept out. The folder's name is not ASCII, so the
// path must reach Windows as UTF-16.
TEST(WindowsDriveDrop, OthersMayReadTheFirmwareFileWhileItIsWritten) {
    TempFolder temp;
    const fs::path folder = temp.path() / u8"Jürgen 日本";
    fs::create_directories(folder);
    const fs::path path = folder / "firmware.uf2";

    auto writer = kelto_core::create_local_file(utf8(path));
    ASSERT_TRUE(writer) << writer.error().message;
    const std::vector<std::uint8_t> first{0x55, 0x46, 0x32, 0x0A};
    ASSERT_TRUE((*writer)->write(first));

    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "a reader was refused, error " << GetLastError();
    std::uint8_t seen[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, seen, sizeof seen, &got, nullptr));
    EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + got), first);
    CloseHandle(reader);

    HANDLE second_writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(second_writer, INVALID_HANDLE_VALUE) << "a second writer was let in";
    if (second_writer != INVALID_HANDLE_VALUE) CloseHandle(second_writer);
}

// The loader's information file is found under a folder whose name is not
// ASCII, through the library's own reading path.
TEST(WindowsDriveDrop, ReadsTheInformationFileUnderANonAsciiFolder) {
    TempFolder temp;
    const fs::path folder = temp.path() / u8"Jürgen 日本";
    write_file(folder / "INFO_UF2.TXT", "Board-ID: RPI-RP2\r\n");
    kelto_core::SystemDriveList drives;
    EXPECT_TRUE(kelto_core::is_rp2_drive(drives, utf8(folder) + "\\"));
}

}  // namespace
