#include "update_sequence.hpp"

#include <array>
#include <optional>
#include <string>
#include <thread>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/log.hpp>
#include <kelto_core/midi_connection.hpp>
#include <kelto_core/serial_connection.hpp>
#include <kelto_core/ui_update.hpp>
#include <kelto_core/usb_update.hpp>
#include <kelto_core/voice_update.hpp>
#include <util/build.hpp>

#include "firmware/images.hpp"
#include "log_file.hpp"
#include "ui_bridge.hpp"
#include "version_reply.hpp"

namespace quorvell {
namespace {

using kelto_core::CoreError;
using kelto_core::MidiConnection;
using kelto_core::SerialConnection;
namespace firmware = quorvell::firmware;

void pause(kelto_core::Duration duration) { std::this_thread::sleep_for(duration.to_chrono()); }

// Shows the failure to the user. The MIDI pair is given once the instrument
// may be in one of its loaders, so that it can be sent back to normal MIDI.
CoreError report_connection_error(CoreError error, MidiConnection* midi, const UiHandle& handle) {
    kelto_core::log::error(MODULE, "{}", error.diagnostic());
    show_error(handle, std::string(CONNECTION_ERROR_TEXT));
    if (midi != nullptr) (void)midi->send_command(kelto_core::SysexCommand::RestoreUsbMidi);
    return error;
}

// Set once a failed step has been shown to the user, so that the thread's
// end does not show it a second time.
struct ReportedFailure {
    bool shown = false;
};

[[noreturn]] void fail(std::string_view step, CoreError error, MidiConnection* midi, const UiHandle& handle,
                       ReportedFailure& reported) {
    CoreError shown = report_connection_error(std::move(error), midi, handle);
    reported.shown = true;
    kelto_core::raise_fatal(std::string(step) + ": " + shown.diagnostic());
}

void run_stages(const UiHandle& handle, Platform& platform, const UpdateTimings& timings,
                ReportedFailure& reported);

// A first attempt has been made already; up to `attempts - 1` more follow,
// each after a pause.
template <class T, class Open>
void retry_open(kelto_core::CoreResult<T>& result, Open open, std::string_view what,
                const UpdateTimings& timings) {
    for (std::uint32_t retries = 0; !result && retries + 1 < timings.open_attempts; ++retries) {
        kelto_core::log::debug(MODULE, "Error opening {} connection: {}", what, result.error().diagnostic());
        pause(timings.open_pause);
        result = open();
    }
}

}  // namespace

void run_update(UiHandle handle, Platform& platform, const UpdateTimings& timings) {
    ReportedFailure reported;
    try {
        run_stages(handle, platform, timings, reported);
    } catch (const kelto_core::FatalError&) {
        // A step that is not expected to fail did (a file the loader drive
        // would not take, a MIDI command that could not be sent): the update
        // has stopped all the same, and the user must not be left watching an
        // updating view that will never move again, with Exit disabled.
        if (!reported.shown) {
            try {
                show_error(handle, std::string(CONNECTION_ERROR_TEXT));
            } catch (const kelto_core::FatalError&) {
                // The window is gone: nobody is watching.
            }
        }
        throw;  // the thread still ends with the original fatal error
    }
}

namespace {

void run_stages(const UiHandle& handle, Platform& platform, const UpdateTimings& timings,
                ReportedFailure& reported) {
    // The window is the procedures' progress reporter.
    const UiHandle& reporter = handle;

    // Stage 1: the USB interface board, unless it already runs the carried firmware.
    kelto_core::log::debug(MODULE, "Updating USB firmware");
    set_stage(handle, 1);
    if (device_usb_hash.load(std::memory_order_relaxed) != firmware::USB_FIRMWARE_HASH) {
        auto usb = kelto_core::update_usb(platform.midi, platform.drives, firmware::USB_FIRMWARE, reporter,
                                          timings.usb_passes, timings.usb_pause);
        if (!usb) fail("Failed to update USB", std::move(usb).error(), nullptr, handle, reported);
    } else {
        kelto_core::log::debug(MODULE, "USB firmware already updated, skipping");
    }

    // Stage 2: connections, then the voice processor's update helper.
    set_stage(handle, 2);
    set_status(handle, kelto_core::STATUS_CONNECTING);
    set_busy(handle, true);

    auto open_midi = [&] { return MidiConnection::open(platform.midi, [](double, auto) {}); };
    auto open_serial = [&] { return SerialConnection::open(platform.serial); };
    // Declared in this order so that the serial port closes before the MIDI pair.
    kelto_core::CoreResult<MidiConnection> midi = open_midi();
    kelto_core::CoreResult<SerialConnection> serial = open_serial();

    retry_open(midi, open_midi, "MIDI", timings);
    if (!midi) fail("Failed to open MIDI connection", std::move(midi).error(), nullptr, handle, reported);
    retry_open(serial, open_serial, "serial", timings);
    if (!serial) fail("Failed to open serial connection", std::move(serial).error(), nullptr, handle, reported);

    kelto_core::log::debug(MODULE, "Uploading voice update firmware");
    auto helper = kelto_core::update_voice(firmware::VOICE_UPDATE_HELPER, *midi, *serial, reporter,
                                           timings.serial_timeout);
    if (!helper) fail("Failed to update voice", std::move(helper).error(), &*midi, handle, reported);

    // Stage 3: the user-interface board, its firmware and the preset data at the end of its flash.
    kelto_core::log::debug(MODULE, "Updating UI firmware");
    auto preset_address = static_cast<std::uint32_t>(
        util::build::flash_offset_at_end(firmware::UI_FIRMWARE_PART2.size(), UI_FLASH_SIZE, UI_FLASH_ALIGN));
    set_stage(handle, 3);
    const std::array<kelto_core::FlashSection, 2> sections{{
        {0, firmware::UI_FIRMWARE_PART1},
        {preset_address, firmware::UI_FIRMWARE_PART2},
    }};
    auto ui = kelto_core::update_ui(sections, *serial, reporter, timings.serial_timeout);
    if (!ui) fail("Failed to update UI", std::move(ui).error(), &*midi, handle, reported);

    // Stage 4: the voice processor's firmware.
    kelto_core::log::debug(MODULE, "Updating voice firmware");
    set_stage(handle, 4);
    auto voice = kelto_core::update_voice(firmware::VOICE_FIRMWARE, *midi, *serial, reporter,
                                          timings.serial_timeout);
    if (!voice) fail("Failed to update voice", std::move(voice).error(), &*midi, handle, reported);

    kelto_core::log::debug(MODULE, "Restoring USB MIDI");
    if (auto sent = midi->send_command(kelto_core::SysexCommand::RestoreUsbMidi); !sent)
        kelto_core::raise_fatal("Failed to restore USB MIDI: " + sent.error().diagnostic());
    set_done(handle);
}

}  // namespace

}  // namespace quorvell
