/*
 * Gives drive listing the shape of the Windows logical-drive calls on every system. On Windows the
 * calls go straight to GetLogicalDriveStringsW and GetDriveTypeW. Elsewhere they are rebuilt from
 * a mount table and a sysfs tree given at construction. Every call reads the table again, so the
 * result reflects the mounts present at that moment. A listed root always ends in '/', is valid
 * UTF-8 and was mounted from a block device. Its type is Removable when its disk's removable flag
 * reads '1', Fixed otherwise, and NoRootDir when the root is not listed. Opening files goes to the
 * local-file helpers on both paths.
 */
#include "kelto_core/system_drive_list.hpp"

#include "kelto_core/local_files.hpp"

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "utf.hpp"
#endif

namespace kelto_core {

Expected<std::unique_ptr<DriveFile>, FileError> SystemDriveList::open_for_reading(const std::string& path) {
    return open_local_file_for_reading(path);
}

Expected<std::unique_ptr<DriveFile>, FileError> SystemDriveList::create_for_writing(const std::string& path) {
    return create_local_file(path);
}

#ifdef _WIN32

// An empty buffer passes a size of zero and a null pointer, and the answer is then the size
// needed, the same contract the other branch follows.
std::uint32_t SystemDriveList::logical_drive_strings(std::span<char16_t> buffer) {
    return GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()),
                                   buffer.empty() ? nullptr : reinterpret_cast<wchar_t*>(buffer.data()));
}

DriveType SystemDriveList::drive_type(std::u16string_view root) {
    std::wstring name(root.begin(), root.end());
    // The Windows return code is taken as a DriveType by its value, with no mapping.
    return static_cast<DriveType>(GetDriveTypeW(name.c_str()));
}

#else

namespace {

// One visible mount: its root and the block device it was mounted from.
struct Drive {
    std::string root;
    std::string device;  // "major:minor"
};

// The mount table escapes space, tab, line feed and backslash as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool is_block_device(const std::filesystem::path& sysfs, const std::string& device) {
    std::error_code ignored;
    // A device number belongs to a block device when sysfs has dev/block/<major:minor> for it. An
    // error while checking counts as no.
    return std::filesystem::exists(sysfs / "dev" / "block" / device, ignored);
}

// Mount points in the table's order. A later mount on the same point hides
// the earlier one; its place in the list stays that of the first.
std::vector<Drive> read_drives(const std::filesystem::path& mount_table, const std::filesystem::path& sysfs) {
    std::vector<Drive> mounts;
    std::ifstream table(mount_table);
    std::string line;
    while (std::getline(table, line)) {
        // mount-id parent-id major:minor root mount-point options ...
        std::istringstream fields(line);
        std::string id, parent, device, source_root, mount_point;
        // Lines with fewer than five fields are skipped.
        if (!(fields >> id >> parent >> device >> source_root >> mount_point)) continue;
        std::string root = unescape_mount_field(mount_point);
        // "/" stays "/" and "/media/usb" becomes "/media/usb/", so a file name can be appended to
        // a root directly.
        if (root.empty() || root.back() != '/') root += '/';
        // Example: /mnt mounted from 8:1 and later again from 8:17 gives one entry, /mnt with
        // 8:17, at the place of the first mount.
        auto same = std::find_if(mounts.begin(), mounts.end(), [&](const Drive& d) { return d.root == root; });
        if (same != mounts.end())
            same->device = device;
        else
            mounts.push_back({std::move(root), device});
    }
    // Filtering comes after merging. A hiding mount that is not a block device therefore removes
    // the root, even when the mount it hides was one.
    std::erase_if(mounts, [&](const Drive& d) {
        return !is_block_device(sysfs, d.device) || !is_valid_utf8(d.root);
    });
    return mounts;
}

// The kernel's removable flag sits on the whole disk, not on its partitions.
bool is_removable(const std::filesystem::path& sysfs, const std::string& device) {
    std::error_code error;
    // canonical follows the dev/block link to the device's own sysfs directory. A partition's
    // directory holds a "partition" file and lies inside its disk's directory, which is why its
    // parent is taken.
    auto node = std::filesystem::canonical(sysfs / "dev" / "block" / device, error);
    if (error) return false;
    if (std::filesystem::exists(node / "partition", error)) node = node.parent_path();
    std::ifstream flag(node / "removable");
    char value = '0';
    // A missing or unreadable flag counts as not removable.
    return flag.get(value) && value == '1';
}

}  // namespace

SystemDriveList::SystemDriveList(std::filesystem::path mount_table, std::filesystem::path sysfs)
    : mount_table_(std::move(mount_table)), sysfs_(std::move(sysfs)) {}

// Example: roots "/" and "/media/x/" build "/\0/media/x/\0\0", 13 units. A buffer shorter than 13
// gets 13 back and nothing copied. Otherwise all 13 are copied and 12 is returned, leaving out the
// final NUL.
std::uint32_t SystemDriveList::logical_drive_strings(std::span<char16_t> buffer) {
    std::u16string list;
    for (const Drive& drive : read_drives(mount_table_, sysfs_)) {
        // read_drives kept only valid UTF-8 roots, so this conversion has a value.
        list += *utf8_to_utf16(drive.root);
        list += u'\0';
    }
    // With no drives the call returns 0 and leaves the buffer untouched.
    if (list.empty()) return 0;
    list += u'\0';
    if (buffer.size() < list.size()) return static_cast<std::uint32_t>(list.size());
    std::copy(list.begin(), list.end(), buffer.begin());
    return static_cast<std::uint32_t>(list.size() - 1);
}

DriveType SystemDriveList::drive_type(std::u16string_view root) {
    // A root that is not valid UTF-16 cannot match any listed root.
    auto text = utf16_to_utf8(root);
    if (!text) return DriveType::NoRootDir;
    for (const Drive& drive : read_drives(mount_table_, sysfs_)) {
        // The comparison is exact, so a root without its trailing '/' is not found.
        if (drive.root == *text)
            return is_removable(sysfs_, drive.device) ? DriveType::Removable : DriveType::Fixed;
    }
    return DriveType::NoRootDir;
}

#endif

}  // namespace kelto_core
