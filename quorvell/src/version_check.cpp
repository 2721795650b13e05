#include "version_check.hpp"

#include <thread>

#include <QString>

#include <kelto_core/log.hpp>
#include <kelto_core/midi_connection.hpp>

#include "log_file.hpp"
#include "ui_bridge.hpp"
#include "version.hpp"

namespace quorvell {
namespace {

constexpr std::string_view DOWNGRADE_MARK = " (DOWNGRADING!)";

// Ends as soon as a reply has replaced the placeholder, or once the limit has
// passed; the text is tested once more after the last pause.
void wait_for_reply(const DeviceVersion& version, std::chrono::milliseconds poll_interval,
                    std::chrono::milliseconds reply_limit) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    for (;;) {
        if (!version.is(VERSION_NO_REPLY)) return;
        if (duration_cast<milliseconds>(steady_clock::now() - start) >= reply_limit) return;
        std::this_thread::sleep_for(poll_interval);
    }
}

// Unicode white space, the toolkit's definition.
std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

}  // namespace

void check_version(UiHandle handle, Platform& platform, std::chrono::milliseconds poll_interval,
                   std::chrono::milliseconds reply_limit) {
    auto version = std::make_shared<DeviceVersion>(VERSION_UNKNOWN);
    kelto_core::log::debug(MODULE, "Opening MIDI connection");
    {
        auto midi = kelto_core::MidiConnection::open(
            platform.midi, [version](double, std::span<const std::uint8_t> message) {
                on_version_reply(message, *version);
            });
        if (!midi) {
            kelto_core::log::error(MODULE, "Failed to open MIDI connection to check version: {}",
                                   midi.error().diagnostic());
        } else {
            version->set(std::string(VERSION_NO_REPLY));
            kelto_core::log::debug(MODULE, "Requesting version from synth");
            // Not looked at: without a reply the wait simply runs out.
            (void)midi->send_command(kelto_core::SysexCommand::RequestVersion);
            wait_for_reply(*version, poll_interval, reply_limit);
        }
    }  // the pair closes here, input first: no reply can change the text after this
    show_versions(handle, std::move(version));
}

void show_versions(const UiHandle& handle, std::shared_ptr<const DeviceVersion> version) {
    post_to_window(handle, [version = std::move(version)](ui::MainWindow& window) {
        std::string installed_text = version->get();
        auto carried = parse_version(trimmed(UPDATER_VERSION));
        auto installed = parse_version(installed_text);
        if (carried && installed && *installed > *carried)
            window.set_new_version(std::string(UPDATER_VERSION) + std::string(DOWNGRADE_MARK));
        window.set_current_version(trimmed(installed_text));
    });
}

}  // namespace quorvell
