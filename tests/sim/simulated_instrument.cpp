/*
 * Wires the simulated MIDI ports, loader drive and serial device into one instrument. SysEx
 * commands from the MIDI side send the USB board into its loader, switch the serial personality,
 * or record the voice flash. A complete image on the drive starts a background reboot that brings
 * the ports back reporting the carried hash. The mutex guards the recorded USB image and flash
 * snapshots, which callbacks write from other threads while the test reads them.
 */
#include "sim/simulated_instrument.hpp"

#include "firmware/images.hpp"
#include "sim/instrument_identity.hpp"

namespace quorvell::sim {
namespace {

constexpr std::uint32_t VOICE_FLASH_START = 0x08000000;

// Lists the pseudo-terminal under the instrument's USB identifiers, so a program that looks for
// that vendor and product finds it.
std::vector<kelto_core::SerialPortInfo> instrument_port(const std::string& path) {
    return {{path, kelto_core::UsbPortInfo{INSTRUMENT_VENDOR_ID, INSTRUMENT_PRODUCT_ID, "K6SIM0001"}}};
}

}  // namespace

// Members are built in declaration order, so serial_device exists before serial_ports_ asks for
// its path; drive reads the parameter because options_ is not built yet.
SimulatedInstrument::SimulatedInstrument(Options options)
    : drive(SimulatedLoaderDrive::Options{false, options.passes_until_drive}),
      serial_device(SerialPersonality::VoiceBootloader),
      options_(std::move(options)),
      serial_ports_(instrument_port(serial_device.port_path())) {
    // Until new USB firmware arrives, version requests are answered with the configured hash.
    midi.set_version_replies({version_reply(options_.firmware_hash, options_.version)});
    midi.on_command([this](kelto_core::SysexCommand command) { on_command(command); });
    drive.on_firmware([this](std::vector<std::uint8_t> image) { on_usb_firmware(std::move(image)); });
}

SimulatedInstrument::~SimulatedInstrument() {
    // Waits for any pending reboot, whose thread uses this object.
    if (reboot_.joinable()) reboot_.join();
}

void SimulatedInstrument::set_plugged_in(bool plugged_in) {
    midi.set_plugged_in(plugged_in);
    // present is atomic because the reboot thread sets it while the program may be listing or
    // opening ports.
    serial_ports_.present = plugged_in;
}

void SimulatedInstrument::on_command(kelto_core::SysexCommand command) {
    using kelto_core::SysexCommand;
    switch (command) {
        case SysexCommand::BootUsbMassStorage:
            set_plugged_in(false);
            drive.enter_loader();
            break;
        case SysexCommand::StartVoiceBootloader:
            serial_device.switch_to(SerialPersonality::VoiceBootloader);
            break;
        case SysexCommand::StartVoice: {
            // The snapshot covers the larger of the two images, so either one can be compared
            // against it.
            auto size = std::max(firmware::VOICE_FIRMWARE.size(), firmware::VOICE_UPDATE_HELPER.size());
            auto flash = serial_device.bootloader().flash(VOICE_FLASH_START, size);
            {
                std::lock_guard lock(mutex_);
                voice_flash_at_start_.push_back(std::move(flash));
            }
            serial_device.switch_to(SerialPersonality::UiBoard);
            break;
        }
        default:
            break;
    }
}

// Runs on the thread that wrote the image; the board takes a moment to come
// back, which the updater has to wait out.
void SimulatedInstrument::on_usb_firmware(std::vector<std::uint8_t> image) {
    {
        std::lock_guard lock(mutex_);
        usb_image_ = std::move(image);
    }
    // An earlier reboot thread is joined first, since assigning to a joinable std::thread would
    // terminate the program.
    if (reboot_.joinable()) reboot_.join();
    reboot_ = std::thread([this] {
        std::this_thread::sleep_for(options_.reboot_delay);
        // The new reply is set before the ports return, so the first version request after the
        // reboot already gets the carried hash.
        midi.set_version_replies({version_reply(CARRIED_USB_FIRMWARE_HASH, options_.version)});
        set_plugged_in(true);
    });
}

std::vector<std::uint8_t> SimulatedInstrument::usb_image() const {
    std::lock_guard lock(mutex_);
    return usb_image_;
}

std::vector<std::vector<std::uint8_t>> SimulatedInstrument::voice_flash_at_each_start() const {
    std::lock_guard lock(mutex_);
    return voice_flash_at_start_;
}

kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError>
SimulatedInstrument::Ports::list() {
    // While unplugged, the list is empty rather than an error.
    if (!present) return std::vector<kelto_core::SerialPortInfo>{};
    return termios_.list();
}

kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError>
SimulatedInstrument::Ports::open(std::string_view name, const kelto_core::SerialSettings& settings) {
    if (!present)
        return kelto_core::SerialError{kelto_core::SerialError::Kind::NotFound, std::nullopt, "no such port"};
    return termios_.open(name, settings);
}

}  // namespace quorvell::sim
