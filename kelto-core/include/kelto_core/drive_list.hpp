#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelto_core/result.hpp"

namespace kelto_core {

// The drive types a drive list reports, with the values Windows gives them.
enum class DriveType : std::uint32_t {
    Unknown = 0,
    NoRootDir = 1,  // no such drive
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

// An error of the file system, as the drive list's files report it.
struct FileError {
    enum class Kind { NotFound, PermissionDenied, InvalidData, WriteZero, Other };

    Kind kind = Kind::Other;
    std::optional<int> code;  // the system's error code, where it gave one
    std::string message;      // the system's or our own description

    // e.g. "NotFound: No such file or directory (os error 2)".
    std::string diagnostic() const;
};

// A file on a drive, open either for reading or for writing. Destroying it
// closes it.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    // Reads up to buffer.size() bytes; 0 at the end of the file.
    virtual Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer) = 0;
    // Writes some of the bytes, possibly fewer than given.
    virtual Expected<std::size_t, FileError> write(std::span<const std::uint8_t> bytes) = 0;
    // Returns once everything written so far has reached the device.
    virtual Status<FileError> sync() = 0;
};

// The computer's drives, and the files on them.
//
// A drive is named by its root: on Windows a drive letter, a colon and a
// backslash; elsewhere the mount point of a file system followed by "/". A
// file on a drive is named by the root's text followed directly by the file's
// name. Paths are UTF-8 text.
class DriveList {
public:
    virtual ~DriveList() = default;

    // The roots as one list of UTF-16 units: each root followed by a NUL unit,
    // and one more NUL after the last. When the list fits into `buffer` it is
    // copied there and the result is its length without that final NUL;
    // otherwise nothing is written and the result is the length the list
    // needs, the final NUL included. An empty list needs 0 units.
    virtual std::uint32_t logical_drive_strings(std::span<char16_t> buffer) = 0;

    // The type of the drive with this root (its units, without a NUL).
    virtual DriveType drive_type(std::u16string_view root) = 0;

    virtual Expected<std::unique_ptr<DriveFile>, FileError> open_for_reading(const std::string& path) = 0;
    // Creates the file, or truncates it when it exists.
    virtual Expected<std::unique_ptr<DriveFile>, FileError> create_for_writing(const std::string& path) = 0;
};

}  // namespace kelto_core
