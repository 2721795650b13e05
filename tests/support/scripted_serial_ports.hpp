#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "kelto_core/serial_connection.hpp"
#include "kelto_core/serial_ports.hpp"
#include "sim/instrument_identity.hpp"

namespace quorvell::testing {

// What the port in memory does and what was done to it. The port answers
// reads from `incoming`, one entry per read; with nothing left it waits one
// port time-out and reports the timed-out kind, or, when `babbling`, gives
// a zero byte every time.
struct ScriptedPortState {
    using Incoming = std::variant<std::vector<std::uint8_t>, kelto_core::SerialError>;
    std::deque<Incoming> incoming;
    bool babbling = false;
    std::size_t max_write = SIZE_MAX;  // bytes taken per write
    std::optional<kelto_core::SerialError> clear_error;

    std::vector<std::uint8_t> written;
    std::size_t reads = 0;
    std::size_t writes = 0;
    std::size_t clears = 0;
    bool closed = false;
    std::optional<kelto_core::SerialSettings> settings;
};

// A serial-port facility in memory: lists the ports it is given; opening one
// named in `refused` fails, any other opens the scripted port.
class ScriptedSerialPorts final : public kelto_core::SerialPorts {
public:
    std::vector<kelto_core::SerialPortInfo> ports;
    std::optional<std::string> refused;
    std::shared_ptr<ScriptedPortState> state = std::make_shared<ScriptedPortState>();
    std::vector<std::string> opened;

    kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError> list() override {
        return ports;
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError> open(
        std::string_view name, const kelto_core::SerialSettings& settings) override {
        opened.emplace_back(name);
        if (refused && *refused == name)
            return kelto_core::SerialError{kelto_core::SerialError::Kind::Other, 16, "Device or resource busy"};
        state->settings = settings;
        return std::unique_ptr<kelto_core::SerialPort>(std::make_unique<Port>(state));
    }

private:
    struct Port final : kelto_core::SerialPort {
        explicit Port(std::shared_ptr<ScriptedPortState> state) : s(std::move(state)) {}
        ~Port() override { s->closed = true; }

        kelto_core::Expected<std::size_t, kelto_core::SerialError> read(std::span<std::uint8_t> buffer) override {
            ++s->reads;
            if (s->incoming.empty()) {
                if (s->babbling) {
                    buffer[0] = 0;
                    return std::size_t{1};
                }
                std::this_thread::sleep_for(s->settings->timeout.to_chrono());
                return kelto_core::SerialError{kelto_core::SerialError::Kind::TimedOut, std::nullopt, "timed out"};
            }
            auto& next = s->incoming.front();
            if (auto* error = std::get_if<kelto_core::SerialError>(&next)) {
                auto e = *error;
                s->incoming.pop_front();
                return e;
            }
            auto& bytes = std::get<std::vector<std::uint8_t>>(next);
            const std::size_t n = std::min(bytes.size(), buffer.size());
            std::copy_n(bytes.begin(), n, buffer.begin());
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            if (bytes.empty()) s->incoming.pop_front();
            return n;
        }
        kelto_core::Expected<std::uint8_t, kelto_core::SerialError> read_byte() override {
            std::uint8_t byte = 0;
            auto got = read(std::span(&byte, 1));
            if (!got) return std::move(got).error();
            return byte;
        }
        kelto_core::Expected<std::size_t, kelto_core::SerialError> write(
            std::span<const std::uint8_t> bytes) override {
            ++s->writes;
            const std::size_t n = std::min(bytes.size(), s->max_write);
            s->written.insert(s->written.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            return n;
        }
        kelto_core::Status<kelto_core::SerialError> clear() override {
            ++s->clears;
            if (s->clear_error) return *s->clear_error;
            return {};
        }
        std::shared_ptr<ScriptedPortState> s;
    };
};

// A port listed as the instrument's, with the real instrument's identifiers.
inline kelto_core::SerialPortInfo instrument_port(std::string name, std::optional<std::string> serial = std::nullopt) {
    return {std::move(name),
            kelto_core::UsbPortInfo{sim::INSTRUMENT_VENDOR_ID, sim::INSTRUMENT_PRODUCT_ID, std::move(serial)}};
}

// Lists the instrument's port alone and opens it over a line that is silent
// from the start.
inline kelto_core::SerialConnection open_instrument(ScriptedSerialPorts& ports, kelto_core::Duration port_timeout) {
    ports.ports = {instrument_port("/dev/ttyACM0")};
    ports.state->incoming = {kelto_core::SerialError{kelto_core::SerialError::Kind::TimedOut, {}, "silent"}};
    auto opened = kelto_core::SerialConnection::open(ports, port_timeout);
    if (!opened) throw std::runtime_error("open failed: " + opened.error().diagnostic());
    return std::move(opened).value();
}

}  // namespace quorvell::testing
