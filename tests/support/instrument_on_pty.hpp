#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelto_core/libserialport_ports.hpp"
#include "kelto_core/serial_connection.hpp"
#include "sim/instrument_identity.hpp"

namespace quorvell::testing {

// Lists one pseudo-terminal as the instrument's USB port and opens it
// through libserialport, which needs support/libserialport_pty_shim.c linked
// into the program for that.
class InstrumentOnPty final : public kelto_core::SerialPorts {
public:
    explicit InstrumentOnPty(std::string path) : path_(std::move(path)) {}

    kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError> list() override {
        return std::vector<kelto_core::SerialPortInfo>{
            {path_, kelto_core::UsbPortInfo{sim::INSTRUMENT_VENDOR_ID, sim::INSTRUMENT_PRODUCT_ID, {}}}};
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError> open(
        std::string_view name, const kelto_core::SerialSettings& settings) override {
        return real_.open(name, settings);
    }

private:
    std::string path_;
    kelto_core::LibserialportPorts real_;
};

}  // namespace quorvell::testing
