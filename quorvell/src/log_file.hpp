#pragma once

#include <filesystem>
#include <string_view>

namespace quorvell {

inline constexpr std::string_view LOG_FOLDER_NAME = "Tavelmorrance";
inline constexpr std::string_view LOG_FILE_NAME = "Korvanta 6 Firmware Update.log";

// Module path of the application's own records.
inline constexpr std::string_view MODULE = "quorvell";

std::filesystem::path log_file_path(const std::filesystem::path& local_data_folder);

// Starts the file logger on `path`: missing folders created, the file
// truncated, every module at every level, each record on disk before the
// logging call returns. A failure is a fatal error of the caller.
void start_file_logger(const std::filesystem::path& path);

}  // namespace quorvell
