#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelto_core/core_error.hpp"
#include "kelto_core/duration.hpp"
#include "kelto_core/result.hpp"

namespace kelto_core {

// What the system knows of a USB serial port's device.
struct UsbPortInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
};
struct PciPort {};
struct BluetoothPort {};
struct UnknownPort {};

using SerialPortType = std::variant<UsbPortInfo, PciPort, BluetoothPort, UnknownPort>;

struct SerialPortInfo {
    std::string name;  // what `SerialPorts::open` takes
    SerialPortType type = UnknownPort{};
};

enum class Parity { None, Odd, Even };
enum class FlowControl { None, Software, Hardware };

struct SerialSettings {
    std::uint32_t baud_rate = 0;
    std::uint8_t data_bits = 8;
    Parity parity = Parity::None;
    std::uint8_t stop_bits = 1;
    FlowControl flow_control = FlowControl::None;
    bool dtr_on_open = true;
    Duration timeout;  // for each single read and write
};

// An open serial port. Every operation is bounded by the port's time-out.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Waits up to the time-out for the first byte, then returns at once with
    // the bytes available, at most `buffer.size()` of them. No byte within
    // the time-out fails with the timed-out kind; a port whose device has
    // gone fails at once, with another kind.
    virtual Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buffer) = 0;

    // One byte, or the timed-out kind after the time-out.
    virtual Expected<std::uint8_t, SerialError> read_byte() = 0;

    // Returns once the bytes are handed over or after the time-out, with the
    // count written, which may be short.
    virtual Expected<std::size_t, SerialError> write(std::span<const std::uint8_t> bytes) = 0;

    // Discards pending input and pending output.
    virtual Status<SerialError> clear() = 0;
};

// The system's serial ports.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    virtual Expected<std::vector<SerialPortInfo>, SerialError> list() = 0;
    virtual Expected<std::unique_ptr<SerialPort>, SerialError> open(std::string_view name,
                                                                    const SerialSettings& settings) = 0;
};

}  // namespace kelto_core
