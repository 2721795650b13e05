#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kelto_core/core_error.hpp"
#include "kelto_core/duration.hpp"
#include "kelto_core/serial_ports.hpp"

namespace kelto_core {

// The RP2040's USB vendor identifier and the instrument's product identifier:
// the only way the instrument's serial port is recognised.
inline constexpr std::uint16_t INSTRUMENT_USB_VENDOR_ID = 0x2E8A;
inline constexpr std::uint16_t INSTRUMENT_USB_PRODUCT_ID = 0x10B6;

// How long one port read or write may wait.
inline constexpr Duration SERIAL_PORT_TIMEOUT = Duration::from_secs(1);

// A device that keeps talking is drained for no longer than this many port
// time-outs (10 s); whatever follows then fails on its own terms.
inline constexpr unsigned SERIAL_DRAIN_LIMIT_IN_PORT_TIMEOUTS = 10;

// The instrument's open serial port. Not copied; lent by exclusive reference
// to one procedure at a time. Destroying it closes the port.
class SerialConnection {
public:
    // Finds the instrument's port, opens, clears and drains it. Every failure
    // is ConnectionError.
    static CoreResult<SerialConnection> open(SerialPorts& ports);
    // The same with another port time-out (tests shorten it).
    static CoreResult<SerialConnection> open(SerialPorts& ports, Duration port_timeout);

    SerialConnection(SerialConnection&&) noexcept = default;
    SerialConnection& operator=(SerialConnection&&) noexcept = default;
    SerialConnection(const SerialConnection&) = delete;
    SerialConnection& operator=(const SerialConnection&) = delete;
    ~SerialConnection() = default;

    // Clears both port buffers and discards incoming bytes until the line has
    // been silent for one port time-out.
    void drain();

    // Fills the whole buffer. Success, Timeout or IoError.
    CoreStatus read_exact_timeout(std::span<std::uint8_t> buffer, Duration timeout);

    // Writes every byte. Success, Timeout or IoError.
    CoreStatus write_all_timeout(std::span<const std::uint8_t> bytes, Duration timeout);

    const std::optional<std::string>& usb_serial_number() const { return usb_serial_number_; }

private:
    SerialConnection(std::optional<std::string> usb_serial_number, std::unique_ptr<SerialPort> port,
                     Duration port_timeout)
        : usb_serial_number_(std::move(usb_serial_number)), port_(std::move(port)), port_timeout_(port_timeout) {}

    std::deque<std::uint8_t> receive_queue_;
    std::optional<std::string> usb_serial_number_;
    std::unique_ptr<SerialPort> port_;
    Duration port_timeout_;
};

}  // namespace kelto_core
