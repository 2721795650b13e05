/*
 * Runs SystemDriveList against a fake sysfs tree and mount table in a temporary folder, so no real
 * disks are needed. The fixture builds the block-device tree once per test; each test writes its
 * own mount table in the kernel's mountinfo layout. The checks cover which mount points are
 * listed, as a UTF-16 list of NUL-ended roots with trailing slashes, their drive types and the
 * size query. The last test runs a whole update_usb through this list onto a folder that stands
 * for a mounted loader drive.
 */
#include <gtest/gtest.h>

#include "kelto_core/system_drive_list.hpp"
#include "kelto_core/usb_update.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace kelto_core;
using namespace std::string_literals;
using quorvell::testing::read_file;
using quorvell::testing::TempFolder;
using quorvell::testing::write_file;

// A kernel device tree with a fixed disk sda (two partitions), a removable
// disk sdb with one partition and a removable disk sdc used without
// partitions, and a mount table that mounts them beside virtual file systems.
class SystemDrives : public testing::Test {
protected:
    // disk writes a disk's removable flag, partition writes a partition's number under its disk,
    // and block links a major:minor number to its device folder.
    void SetUp() override {
        auto disk = [&](const std::string& name, bool removable) {
            write_file(devices() / name / "removable", removable ? "1\n" : "0\n");
        };
        auto block = [&](const std::string& number, const std::string& node) {
            std::filesystem::create_directories(sysfs() / "dev" / "block");
            // The target is relative to sys/dev/block, so going two levels up reaches sys; for
            // example 8:17 resolves to the sdb/sdb1 folder, whose parent disk sdb holds the
            // removable flag.
            std::filesystem::create_directory_symlink("../../devices/pci0000:00/block/" + node,
                                                      sysfs() / "dev" / "block" / number);
        };
        auto partition = [&](const std::string& disk_name, const std::string& name, int number) {
            write_file(devices() / disk_name / name / "partition", std::to_string(number) + "\n");
        };
        disk("sda", false);
        partition("sda", "sda1", 1);
        partition("sda", "sda2", 2);
        disk("sdb", true);
        partition("sdb", "sdb1", 1);
        disk("sdc", true);
        block("8:0", "sda");
        block("8:1", "sda/sda1");
        block("8:2", "sda/sda2");
        block("8:16", "sdb");
        block("8:17", "sdb/sdb1");
        // sdc has no partition folder, so 8:32 links straight to the disk.
        block("8:32", "sdc");
    }

    std::filesystem::path sysfs() const { return base_.path() / "sys"; }
    std::filesystem::path devices() const { return sysfs() / "devices" / "pci0000:00" / "block"; }
    std::filesystem::path mount_table() const { return base_.path() / "mountinfo"; }

    // The first call, with an empty span, returns the units the list needs, including its final
    // NUL. The second call fills a string of exactly that size, so the result ends in the list's
    // double NUL.
    std::u16string drive_strings(SystemDriveList& drives) {
        std::u16string list(drives.logical_drive_strings({}), u'\0');
        drives.logical_drive_strings(list);
        return list;
    }

    TempFolder base_;
};

// proc, sysfs and tmpfs have device numbers with major 0 and are left out. The \040 in a mount
// point becomes a space. The \377 entry, which would give a byte 0xFF, is missing from the list
// even though its device is listed.
TEST_F(SystemDrives, ListsTheMountedBlockDevicesWithTheirTypes) {
    write_file(mount_table(),
               "21 1 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
               "22 1 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
               "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
               "31 25 8:2 / /home rw,relatime shared:30 - ext4 /dev/sda2 rw\n"
               "40 25 0:45 / /run/user/1000 rw,nosuid,nodev,relatime shared:200 - tmpfs tmpfs rw,size=1628156k\n"
               "41 40 8:17 / /media/ana/RPI-RP2 rw,nosuid,nodev,relatime shared:210 - vfat /dev/sdb1 rw\n"
               "42 40 8:32 / /media/ana/My\\040Stick rw,nosuid,nodev,relatime shared:220 - vfat /dev/sdc rw\n"
               "43 40 8:32 / /media/ana/\\377bad rw,nosuid,nodev,relatime shared:221 - vfat /dev/sdc rw\n");
    SystemDriveList drives(mount_table(), sysfs());

    EXPECT_EQ(drive_strings(drives), u"/\0/home/\0/media/ana/RPI-RP2/\0/media/ana/My Stick/\0\0"s);
    // Both sda partitions are Fixed because sda's removable flag is 0. sdb1 takes sdb's flag, and
    // sdc is a disk in its own right.
    EXPECT_EQ(drives.drive_type(u"/"), DriveType::Fixed);
    EXPECT_EQ(drives.drive_type(u"/home/"), DriveType::Fixed);
    EXPECT_EQ(drives.drive_type(u"/media/ana/RPI-RP2/"), DriveType::Removable);  // its disk is removable
    EXPECT_EQ(drives.drive_type(u"/media/ana/My Stick/"), DriveType::Removable);
    EXPECT_EQ(drives.drive_type(u"/proc/"), DriveType::NoRootDir);
    // A folder that only holds mount points is not a root itself, and neither is a listed virtual
    // file system.
    EXPECT_EQ(drives.drive_type(u"/media/ana/"), DriveType::NoRootDir);
}

// Asked with a buffer that is too short, the list says what it needs and
// writes nothing; a mount hidden by a later one on the same point is gone.
TEST_F(SystemDrives, AnswersTheSizeQueryAndFollowsMountsOnTop) {
    // /mnt's vfat is covered by a tmpfs mounted on top of it (parent 41), so /mnt is gone. /data's
    // ext4 is covered by sdc's vfat, so /data stays and takes sdc's removable type.
    write_file(mount_table(),
               "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "41 25 8:17 / /mnt rw - vfat /dev/sdb1 rw\n"
               "42 41 0:50 / /mnt rw - tmpfs tmpfs rw\n"
               "43 25 8:2 / /data rw - ext4 /dev/sda2 rw\n"
               "44 43 8:32 / /data rw - vfat /dev/sdc rw\n");
    SystemDriveList drives(mount_table(), sysfs());

    // "/\0/data/\0\0" is 1 + 1 + 6 + 1 + 1 = 10 units; a filled buffer returns 9, leaving out the
    // final NUL.
    EXPECT_EQ(drives.logical_drive_strings({}), 10u);
    std::u16string short_buffer(9, u'x');
    EXPECT_EQ(drives.logical_drive_strings(short_buffer), 10u);
    EXPECT_EQ(short_buffer, std::u16string(9, u'x'));
    std::u16string buffer(10, u'x');
    EXPECT_EQ(drives.logical_drive_strings(buffer), 9u);
    EXPECT_EQ(buffer, u"/\0/data/\0\0"s);
    EXPECT_EQ(drives.drive_type(u"/data/"), DriveType::Removable);

    // The emptied table gives 0 at once, so the list reads the mount table afresh on each call
    // rather than once when it is built.
    write_file(mount_table(), "");
    EXPECT_EQ(drives.logical_drive_strings({}), 0u);
}

// The whole drop through the system's drive list, onto a removable drive
// mounted on a real folder whose name has a space in it.
TEST_F(SystemDrives, TheDropFindsTheLoaderMountedOnAFolder) {
    // The loader folder's name has a space, which the mount table must carry as \040. Its device
    // 8:17 is sdb1, on a removable disk, so the search reaches its info file.
    TempFolder media;
    auto loader = media.path() / "RPI RP2";
    write_file(loader / "INFO_UF2.TXT", "Board-ID: RPI-RP2\n");
    std::string escaped = loader.string();
    escaped.replace(escaped.find(' '), 1, "\\040");
    write_file(mount_table(), "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "41 25 8:17 / " + escaped + " rw - vfat /dev/sdb1 rw\n");
    SystemDriveList drives(mount_table(), sysfs());

    // Quiet drops every report, and NoMidi lists no ports and fails any connection, so only the
    // drive search and the copy are exercised.
    struct Quiet {
        void set_progress(float) {}
        void set_status(std::string) {}
        void set_busy(bool) {}
    } reporter;
    struct NoMidi final : MidiPorts {
        std::vector<std::optional<std::string>> input_port_names() override { return {}; }
        std::vector<std::optional<std::string>> output_port_names() override { return {}; }
        Expected<std::unique_ptr<MidiInput>, MidiConnectError> connect_input(std::size_t, std::string_view,
                                                                            MidiHandler) override {
            return MidiConnectError{"none"};
        }
        Expected<std::unique_ptr<MidiOutput>, MidiConnectError> connect_output(std::size_t, std::string_view) override {
            return MidiConnectError{"none"};
        }
    } midi;
    // Byte i is (i * 31) mod 256. These bytes are not a real UF2 image; the file on the drive is
    // compared byte for byte.
    std::vector<std::uint8_t> image(5000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31);

    ASSERT_TRUE(update_usb(midi, drives, image, reporter, 1, Duration::from_secs(30)));
    EXPECT_EQ(read_file(loader / "firmware.uf2"), image);
}

}  // namespace
