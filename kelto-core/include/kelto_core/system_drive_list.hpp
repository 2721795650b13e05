#pragma once

#include <filesystem>

#include "kelto_core/drive_list.hpp"

namespace kelto_core {

// The computer's own drives.
//
// On Windows these are the logical drives. Elsewhere they are the file
// systems mounted from a block device, in the order of the mount table, each
// named by its mount point followed by "/"; a drive is removable when the
// kernel marks its block device, or the disk the device is a partition of, as
// removable, and fixed otherwise. File systems without a block device
// (virtual, memory-backed and network ones) are no drives, and neither is a
// mount point whose name is not UTF-8.
class SystemDriveList final : public DriveList {
public:
#ifdef _WIN32
    SystemDriveList() = default;
#else
    // The mount table in the kernel's mountinfo format, and the root of the
    // kernel's device tree; a test points both at a fixture.
    explicit SystemDriveList(std::filesystem::path mount_table = "/proc/self/mountinfo",
                             std::filesystem::path sysfs = "/sys");
#endif

    std::uint32_t logical_drive_strings(std::span<char16_t> buffer) override;
    DriveType drive_type(std::u16string_view root) override;
    Expected<std::unique_ptr<DriveFile>, FileError> open_for_reading(const std::string& path) override;
    Expected<std::unique_ptr<DriveFile>, FileError> create_for_writing(const std::string& path) override;

private:
#ifndef _WIN32
    std::filesystem::path mount_table_;
    std::filesystem::path sysfs_;
#endif
};

}  // namespace kelto_core
