#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelto_core/serial_ports.hpp"
#include "sim/simulated_loader_drive.hpp"
#include "sim/simulated_midi.hpp"
#include "sim/simulated_serial_device.hpp"
#include "support/termios_serial_ports.hpp"

namespace quorvell::sim {

// A whole Korvanta 6 as the updater sees it over USB: its MIDI ports, its
// serial port on a pseudo-terminal, and the drive its USB board presents
// while in its loader. The sides act on each other as in the instrument:
// - BootUsbMassStorage: the USB board restarts into its loader, so the MIDI
//   ports and the serial port go away and the loader drive appears;
// - a complete UF2 image on the drive: the board restarts into the new
//   firmware; after `reboot_delay` the ports come back and the instrument
//   reports the new USB hash;
// - StartVoiceBootloader / StartVoice: the serial port is answered by the
//   voice processor's boot loader / by the user-interface board (through the
//   update helper running on the voice processor).
class SimulatedInstrument {
public:
    struct Options {
        std::uint64_t firmware_hash = 0x1234'5678'9A;  // what it reports for all three boards
        std::string version = "V1.4";
        std::uint32_t passes_until_drive = 2;
        std::chrono::milliseconds reboot_delay{100};
    };

    explicit SimulatedInstrument(Options options);
    SimulatedInstrument() : SimulatedInstrument(Options{}) {}
    ~SimulatedInstrument();
    SimulatedInstrument(const SimulatedInstrument&) = delete;
    SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

    SimulatedMidi midi;
    SimulatedLoaderDrive drive;
    SimulatedSerialDevice serial_device;
    kelto_core::SerialPorts& serial_ports() { return serial_ports_; }

    // Pulls the USB cable (or plugs it back in): every side goes away at once.
    void set_plugged_in(bool plugged_in);

    // What the USB board's loader drive received, whole.
    std::vector<std::uint8_t> usb_image() const;
    // The voice processor's flash from 0x08000000 each time the voice
    // processor was started, in order.
    std::vector<std::vector<std::uint8_t>> voice_flash_at_each_start() const;

private:
    class Ports final : public kelto_core::SerialPorts {
    public:
        explicit Ports(std::vector<kelto_core::SerialPortInfo> listed) : termios_(std::move(listed)) {}
        std::atomic<bool> present{true};
        kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError> list() override;
        kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError> open(
            std::string_view name, const kelto_core::SerialSettings& settings) override;

    private:
        testing::TermiosSerialPorts termios_;
    };

    void on_command(kelto_core::SysexCommand command);
    void on_usb_firmware(std::vector<std::uint8_t> image);

    Options options_;
    Ports serial_ports_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> usb_image_;
    std::vector<std::vector<std::uint8_t>> voice_flash_at_start_;
    std::thread reboot_;
};

}  // namespace quorvell::sim
