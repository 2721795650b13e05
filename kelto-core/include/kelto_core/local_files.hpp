#pragma once

#include <memory>
#include <string>

#include "kelto_core/drive_list.hpp"

namespace kelto_core {

// Files of the computer's own file system, for drive lists whose roots are
// real folders. The path is UTF-8 text.
Expected<std::unique_ptr<DriveFile>, FileError> open_local_file_for_reading(const std::string& path);
// Creates the file, or truncates it when it exists.
Expected<std::unique_ptr<DriveFile>, FileError> create_local_file(const std::string& path);

}  // namespace kelto_core
