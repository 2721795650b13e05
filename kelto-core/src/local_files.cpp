#include "kelto_core/local_files.hpp"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "utf.hpp"
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kelto_core {
namespace {

#ifdef _WIN32

FileError last_error() {
    DWORD code = GetLastError();
    FileError::Kind kind = FileError::Kind::Other;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = FileError::Kind::NotFound;
    if (code == ERROR_ACCESS_DENIED) kind = FileError::Kind::PermissionDenied;
    return {kind, static_cast<int>(code), std::system_category().message(static_cast<int>(code))};
}

// Longest single transfer: ReadFile and WriteFile count in 32 bits.
constexpr std::size_t MAX_TRANSFER = 1u << 30;

class WindowsFile final : public DriveFile {
public:
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}
    ~WindowsFile() override { CloseHandle(handle_); }

    Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        DWORD done = 0;
        if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(std::min(buffer.size(), MAX_TRANSFER)),
                      &done, nullptr))
            return last_error();
        return std::size_t{done};
    }
    Expected<std::size_t, FileError> write(std::span<const std::uint8_t> bytes) override {
        DWORD done = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MAX_TRANSFER)),
                       &done, nullptr))
            return last_error();
        return std::size_t{done};
    }
    Status<FileError> sync() override {
        if (!FlushFileBuffers(handle_)) return last_error();
        return {};
    }

private:
    HANDLE handle_;
};

Expected<std::unique_ptr<DriveFile>, FileError> open_file(const std::string& path, DWORD access,
                                                          DWORD share, DWORD disposition) {
    auto wide = utf8_to_utf16(path);
    if (!wide) return FileError{FileError::Kind::InvalidData, std::nullopt, "path is not valid UTF-8"};
    std::wstring name(wide->begin(), wide->end());
    HANDLE handle = CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    return std::unique_ptr<DriveFile>(std::make_unique<WindowsFile>(handle));
}

}  // namespace

Expected<std::unique_ptr<DriveFile>, FileError> open_local_file_for_reading(const std::string& path) {
    return open_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

Expected<std::unique_ptr<DriveFile>, FileError> create_local_file(const std::string& path) {
    // Others may read the file while it is written, as with any file copy;
    // nobody else may write it.
    return open_file(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
}

#else

FileError errno_error(int code) {
    FileError::Kind kind = FileError::Kind::Other;
    if (code == ENOENT || code == ENOTDIR) kind = FileError::Kind::NotFound;
    if (code == EACCES || code == EPERM) kind = FileError::Kind::PermissionDenied;
    return {kind, code, std::generic_category().message(code)};
}

class PosixFile final : public DriveFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    Expected<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            ssize_t done = ::read(fd_, buffer.data(), buffer.size());
            if (done >= 0) return static_cast<std::size_t>(done);
            if (errno != EINTR) return errno_error(errno);
        }
    }
    Expected<std::size_t, FileError> write(std::span<const std::uint8_t> bytes) override {
        for (;;) {
            ssize_t done = ::write(fd_, bytes.data(), bytes.size());
            if (done >= 0) return static_cast<std::size_t>(done);
            if (errno != EINTR) return errno_error(errno);
        }
    }
    Status<FileError> sync() override {
        while (::fsync(fd_) != 0) {
            if (errno != EINTR) return errno_error(errno);
        }
        return {};
    }

private:
    int fd_;
};

Expected<std::unique_ptr<DriveFile>, FileError> open_file(const std::string& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_error(errno);
    return std::unique_ptr<DriveFile>(std::make_unique<PosixFile>(fd));
}

}  // namespace

// Non-blocking so that a named pipe in a file's place cannot hang the reader;
// for a regular file the flag changes nothing.
Expected<std::unique_ptr<DriveFile>, FileError> open_local_file_for_reading(const std::string& path) {
    return open_file(path, O_RDONLY | O_NONBLOCK);
}

// A drive may hold anything under the file's name. A symbolic link is not
// followed, or a crafted stick could have us overwrite any file the user may
// write: the open fails instead (ELOOP). Non-blocking, as above, so that a
// named pipe there fails (ENXIO) rather than waits for a reader.
Expected<std::unique_ptr<DriveFile>, FileError> create_local_file(const std::string& path) {
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
}

#endif

}  // namespace kelto_core
