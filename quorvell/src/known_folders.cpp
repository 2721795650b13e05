/*
 * Finds the user's home, configuration and data folders. On Windows they come from the shell's
 * known-folder IDs. Elsewhere the home comes from HOME or the password database, and the XDG
 * variables choose the other two when they hold an absolute path. If any folder is missing, the
 * whole result is empty.
 */
#include "known_folders.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace quorvell {

#ifdef _WIN32

namespace {
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> result;
    // The shell's string is copied into result before CoTaskMemFree releases it, and the free runs
    // on failure too.
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = std::filesystem::path(path);
    CoTaskMemFree(path);
    return result;
}
}  // namespace

std::optional<KnownFolders> find_known_folders() {
    auto profile = known_folder(FOLDERID_Profile);
    auto roaming = known_folder(FOLDERID_RoamingAppData);
    auto local = known_folder(FOLDERID_LocalAppData);
    if (!profile || !roaming || !local) return std::nullopt;
    return KnownFolders{*profile, *roaming, *local};
}

#else

namespace {

std::optional<std::filesystem::path> home_folder() {
    // A HOME that is empty or relative is passed over for the password entry's home folder, which
    // must likewise begin with a slash.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// The XDG rule: an absolute path in the variable wins; otherwise the default
// under the home folder.
std::filesystem::path xdg_folder(const char* variable, const std::filesystem::path& fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return fallback;
}

}  // namespace

std::optional<KnownFolders> find_known_folders() {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return KnownFolders{*home, xdg_folder("XDG_CONFIG_HOME", *home / ".config"),
                        xdg_folder("XDG_DATA_HOME", *home / ".local" / "share")};
}

#endif

}  // namespace quorvell
