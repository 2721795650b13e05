#pragma once

#include <filesystem>
#include <optional>

namespace quorvell {

// The user's three base folders. The log lives under `local_data`.
struct KnownFolders {
    std::filesystem::path profile;       // the home folder
    std::filesystem::path roaming_data;  // roaming application data / XDG config
    std::filesystem::path local_data;    // local application data / XDG data
};

// All three, or none when any of them cannot be found.
std::optional<KnownFolders> find_known_folders();

}  // namespace quorvell
