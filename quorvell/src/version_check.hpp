#pragma once

#include <chrono>
#include <memory>

#include "platform.hpp"
#include "ui_handle.hpp"
#include "version_reply.hpp"

namespace quorvell {

// How often the check looks for the instrument's reply, and how long it waits.
inline constexpr std::chrono::milliseconds VERSION_POLL_INTERVAL{100};
inline constexpr std::chrono::milliseconds VERSION_REPLY_LIMIT{5000};

// Body of the version-check thread: asks the instrument for its versions over
// MIDI, waits for the reply, closes the MIDI pair and then posts the installed
// version to the window. Always posts, whatever the instrument does.
void check_version(UiHandle handle, Platform& platform,
                   std::chrono::milliseconds poll_interval = VERSION_POLL_INTERVAL,
                   std::chrono::milliseconds reply_limit = VERSION_REPLY_LIMIT);

// Posts the installed version to the window: `current-version` gets the text
// without surrounding white space, and `new-version` is marked as a downgrade
// when the installed version is the newer one.
void show_versions(const UiHandle& handle, std::shared_ptr<const DeviceVersion> version);

}  // namespace quorvell
