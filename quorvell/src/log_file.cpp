#include "log_file.hpp"

#include <system_error>

#include <spdlog/common.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/log.hpp>

namespace quorvell {

std::filesystem::path log_file_path(const std::filesystem::path& local_data_folder) {
    return local_data_folder / LOG_FOLDER_NAME / LOG_FILE_NAME;
}

namespace {

// UTF-8, whatever the system's own encoding of paths.
std::string utf8_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

void start_file_logger(const std::filesystem::path& path) {
    std::error_code ignored;
    const auto type = std::filesystem::status(path, ignored).type();
    if (type == std::filesystem::file_type::directory)
        kelto_core::raise_fatal("The log file's path names a folder: " + utf8_text(path));
    // Opening a named pipe for writing waits for a reader, for ever if none
    // comes, and a device is no log: only a regular file, or none yet, will do.
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
        kelto_core::raise_fatal("The log file's path names no regular file: " + utf8_text(path));
    try {
        // The sink creates the missing folders and truncates the file. It
        // takes the path in the system's own form: on Windows UTF-16, since a
        // narrow name there is read in the ANSI code page, which cannot spell
        // most users' profile folders (spdlog is built with wide file names).
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.native(), true);
        kelto_core::log::route_to({sink});
    } catch (const std::exception& e) {  // spdlog's own, or the file system's
        kelto_core::raise_fatal(std::string("Failed to start the log: ") + e.what());
    }
}

}  // namespace quorvell
