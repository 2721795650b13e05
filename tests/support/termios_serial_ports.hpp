#pragma once

#include <vector>

#include "kelto_core/serial_ports.hpp"

namespace quorvell::testing {

// The serial-port facility over plain termios, for pseudo-terminals, which
// libserialport will not open. It lists the ports it is given; a port's name
// is its device path.
class TermiosSerialPorts final : public kelto_core::SerialPorts {
public:
    explicit TermiosSerialPorts(std::vector<kelto_core::SerialPortInfo> ports) : ports_(std::move(ports)) {}

    kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError> list() override {
        return ports_;
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError> open(
        std::string_view name, const kelto_core::SerialSettings& settings) override;

private:
    std::vector<kelto_core::SerialPortInfo> ports_;
};

}  // namespace quorvell::testing
