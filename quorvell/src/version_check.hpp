#pragma once

#include "platform.hpp"
#include "ui_handle.hpp"

namespace quorvell {

// Body of the version-check thread: asks the instrument for its versions and
// posts them to the window.
void check_version(UiHandle handle, Platform& platform);

}  // namespace quorvell
