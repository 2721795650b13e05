#pragma once

#include "kelto_core/serial_ports.hpp"

namespace kelto_core {

// The system's serial ports through libserialport.
//
// On Linux a baud rate of 0 would mean "hang up" and drop DTR, against the
// asserted DTR that the instrument's port is opened with; there a rate of 0
// leaves the port's rate as it is (a USB serial port ignores it anyway).
// Elsewhere the rate is passed to the system unchanged.
//
// An open port is this program's alone, as on Windows: on Linux it is locked
// and put into the terminal's exclusive mode. A port that another program
// holds fails to open with the ResourceBusy kind.
class LibserialportPorts final : public SerialPorts {
public:
    Expected<std::vector<SerialPortInfo>, SerialError> list() override;
    Expected<std::unique_ptr<SerialPort>, SerialError> open(std::string_view name,
                                                            const SerialSettings& settings) override;
};

}  // namespace kelto_core
