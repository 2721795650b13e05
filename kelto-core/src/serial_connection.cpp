/*
 * Finds the instrument among the listed serial ports by its USB vendor and product IDs, opens it
 * with fixed settings, and wraps the open port in a SerialConnection that carries a per-transfer
 * port time-out. Opening clears the port and then drains any bytes still arriving, so later reads
 * begin with fresh data. Whole-buffer reads and writes both go through transfer_all, which repeats
 * single port transfers and retries timed-out ones until an overall deadline passes. A failure to
 * list the ports, or to clear them while draining, is fatal. A missing instrument, or a port that
 * will not open or clear, gives a connection error.
 */
#include "kelto_core/serial_connection.hpp"

#include "kelto_core/fatal_error.hpp"
#include "kelto_core/log.hpp"

namespace kelto_core {
namespace {

// Only a USB port can match, so a port of any other type is never taken for the instrument,
// whatever its name.
bool is_instrument(const SerialPortInfo& port) {
    const auto* usb = std::get_if<UsbPortInfo>(&port.type);
    return usb != nullptr && usb->vendor_id == INSTRUMENT_USB_VENDOR_ID &&
           usb->product_id == INSTRUMENT_USB_PRODUCT_ID;
}

SerialSettings instrument_settings(Duration port_timeout) {
    return SerialSettings{
        .baud_rate = 0,  // a USB serial port ignores the rate; see the platform layer
        .data_bits = 8,
        .parity = Parity::None,
        .stop_bits = 1,
        .flow_control = FlowControl::None,
        .dtr_on_open = true,
        .timeout = port_timeout,
    };
}

// Moves all of `bytes` with `transfer`, one port read or write at a time,
// until `timeout` has passed since the start. The deadline is looked at only
// between transfers: one in progress is bounded by the port time-out alone.
template <class Bytes, class Transfer>
CoreStatus transfer_all(Bytes bytes, Duration timeout, Transfer transfer) {
    const auto start = MonotonicClock::now();
    while (true) {
        // A transfer that moves nothing but succeeds leaves `bytes` as it was, so the loop tries
        // again until the deadline.
        if (deadline_passed(start, timeout)) return CoreError::timeout();
        auto moved = transfer(bytes);
        if (moved) {
            // Example: 10 bytes to move, the first transfer moves 4 and leaves 6, the next times
            // out and the loop goes round, and the next moves 6 and the call returns success.
            if (moved.value() >= bytes.size()) return {};
            bytes = bytes.subspan(moved.value());
        } else if (moved.error().kind != SerialError::Kind::TimedOut) {
            return CoreError::io(std::move(moved).error());
        }
    }
}

}  // namespace

CoreResult<SerialConnection> SerialConnection::open(SerialPorts& ports) {
    return open(ports, SERIAL_PORT_TIMEOUT);
}

// `port_timeout` bounds each single port transfer and also sets the scale of the drain limit.
CoreResult<SerialConnection> SerialConnection::open(SerialPorts& ports, Duration port_timeout) {
    auto listed = ports.list();
    if (!listed) raise_fatal("Failed to list serial ports: " + listed.error().diagnostic());

    const SerialPortInfo* found = nullptr;
    // The first matching port in the listing wins, so with two instruments the one listed first is
    // used.
    for (const auto& port : listed.value()) {
        if (is_instrument(port)) {
            found = &port;
            break;
        }
    }
    if (found == nullptr) {
        log::error(log::SERIAL_CONNECTION, "Korvanta 6 not found!");
        return CoreError::connection();
    }
    log::info(log::SERIAL_CONNECTION, "Found Korvanta 6 at port {}", found->name);

    auto opened = ports.open(found->name, instrument_settings(port_timeout));
    if (!opened) {
        log::error(log::SERIAL_CONNECTION, "Couldn't connect to serial port: {}",
                   opened.error().diagnostic());
        return CoreError::connection();
    }

    log::debug(log::SERIAL_CONNECTION, "Clearing serial port");
    // A port that cannot be cleared is closed again as `opened` goes.
    if (!opened.value()->clear()) return CoreError::connection();

    // is_instrument accepted only a UsbPortInfo, so this std::get cannot throw.
    SerialConnection connection(std::get<UsbPortInfo>(found->type).serial_number,
                                std::move(opened).value(), port_timeout);
    connection.drain();
    return connection;
}

// Discards queued received bytes and the port's buffers. It then reads and throws away bytes until
// a read fails with anything other than an interruption, meaning the line has gone quiet, or until
// the limit of several port time-outs runs out.
void SerialConnection::drain() {
    receive_queue_.clear();
    if (auto cleared = port_->clear(); !cleared)
        raise_fatal("Failed to clear the serial port: " + cleared.error().diagnostic());

    const auto limit = port_timeout_.to_chrono() * SERIAL_DRAIN_LIMIT_IN_PORT_TIMEOUTS;
    const auto start = MonotonicClock::now();
    while (MonotonicClock::now() - start < limit) {
        auto byte = port_->read_byte();
        if (!byte && byte.error().kind != SerialError::Kind::Interrupted) return;
    }
    // Reached only when bytes kept coming for the whole limit.
    log::debug(log::SERIAL_CONNECTION, "Serial port still busy, stopped draining");
}

// Either fills the whole buffer or fails. On a time-out the start of the buffer may already hold
// bytes.
CoreStatus SerialConnection::read_exact_timeout(std::span<std::uint8_t> buffer, Duration timeout) {
    return transfer_all(buffer, timeout, [this](auto rest) { return port_->read(rest); });
}

CoreStatus SerialConnection::write_all_timeout(std::span<const std::uint8_t> bytes, Duration timeout) {
    return transfer_all(bytes, timeout, [this](auto rest) { return port_->write(rest); });
}

}  // namespace kelto_core
