#include "kelto_core/libserialport_ports.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <libserialport.h>

#ifdef _WIN32
#include "kelto_core/windows_serial_errors.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#endif

namespace kelto_core {
namespace {

#ifndef _WIN32
SerialError::Kind kind_of_errno(int code) {
    switch (code) {
        case EINTR: return SerialError::Kind::Interrupted;
        case ETIMEDOUT: return SerialError::Kind::TimedOut;
        case ENOENT:
        case ENODEV:
        case ENXIO: return SerialError::Kind::NotFound;
        case EACCES:
        case EPERM: return SerialError::Kind::PermissionDenied;
        case EBUSY: return SerialError::Kind::ResourceBusy;
        case EINVAL: return SerialError::Kind::InvalidInput;
        default: return SerialError::Kind::Other;
    }
}
#endif

// The error behind a negative libserialport result, taken at once: only a
// failed system call leaves an error code behind.
SerialError last_error(sp_return result) {
    switch (result) {
        case SP_ERR_ARG: return {SerialError::Kind::InvalidInput, std::nullopt, "invalid argument"};
        case SP_ERR_MEM: return {SerialError::Kind::Other, std::nullopt, "out of memory"};
        case SP_ERR_SUPP: return {SerialError::Kind::Other, std::nullopt, "not supported"};
        default: break;
    }
    int code = sp_last_error_code();
    char* text = sp_last_error_message();
#ifdef _WIN32
    // There the code is GetLastError()'s, not an errno value.
    SerialError error{windows_serial_error_kind(static_cast<std::uint32_t>(code)), code,
                      text != nullptr ? text : ""};
#else
    SerialError error{kind_of_errno(code), code, text != nullptr ? text : ""};
#endif
    sp_free_error_message(text);
    return error;
}

SerialError timed_out() { return {SerialError::Kind::TimedOut, std::nullopt, "operation timed out"}; }

#ifndef _WIN32
SerialError os_error(int code) { return {kind_of_errno(code), code, std::generic_category().message(code)}; }

// What a write to a hung-up tty fails with, so that a vanished port reads
// and writes alike.
SerialError hung_up() { return os_error(EIO); }

// The system's code says which guard refused: the lock (EWOULDBLOCK) or the
// exclusive mode (EBUSY); the text says what stands in the way.
SerialError in_use(int code) {
    return {SerialError::Kind::ResourceBusy, code, "the port is in use by another program"};
}
#endif

// libserialport waits forever on a time-out of 0 ms, so round up.
unsigned timeout_millis(Duration timeout) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout.to_chrono()).count();
    return ms < 1 ? 1u : static_cast<unsigned>(ms);
}

#ifndef _WIN32
// Windows refuses a second open of a serial port; Linux lets any number of
// programs share one, and a second updater, a terminal program or a modem
// manager would then take part in the boot loader's traffic. So we hold the
// port as Linux serial programs do, with two guards, since neither stops
// every program:
// - an advisory lock, not waited for: it refuses another updater even when
//   it runs as root, and any program that locks its port;
// - the terminal's exclusive mode: the system refuses every later open by an
//   unprivileged program, locking or not (root gets in regardless).
// The lock is taken before the exclusive mode is set, so that a refused open
// leaves a holder's exclusive mode as it was. (The open itself has already
// put the line into raw mode: libserialport does so as it opens.)
// `made_exclusive` tells whether this call set the mode, which is then ours
// to clear; a port that was in it already (a holder that does not lock, got
// past as root) keeps it after we close.
Status<SerialError> hold_exclusively(sp_port* port, bool& made_exclusive) {
    made_exclusive = false;
    int fd = -1;
    if (sp_return r = sp_get_port_handle(port, &fd); r != SP_OK) return last_error(r);
    // Not handed down to the programs we start (the browser the help panel
    // opens): the lock belongs to the open file, so a child that inherited
    // the descriptor would go on holding the port after we close it, and
    // refuse our own next open for as long as it runs.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return os_error(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        return code == EWOULDBLOCK ? in_use(code) : os_error(code);
    }
    int already_exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &already_exclusive) != 0) already_exclusive = 0;
    if (already_exclusive != 0) return {};
    if (::ioctl(fd, TIOCEXCL) != 0) return os_error(errno);
    made_exclusive = true;
    return {};
}

// The exclusive mode belongs to the terminal, not to our descriptor: it
// outlives our close while any other descriptor has the port open (a
// privileged program's, a pseudo-terminal's far end), and would refuse our
// own next open.
void leave_exclusive_mode(sp_port* port) {
    int fd = -1;
    if (sp_get_port_handle(port, &fd) == SP_OK) ::ioctl(fd, TIOCNXCL);
}
#endif

struct PortDeleter {
    bool exclusive = false;  // we put the port into exclusive mode
    void operator()(sp_port* port) const {
#ifndef _WIN32
        if (exclusive) leave_exclusive_mode(port);
#endif
        sp_close(port);  // releases the lock too
        sp_free_port(port);
    }
};
using PortHandle = std::unique_ptr<sp_port, PortDeleter>;

struct ConfigDeleter {
    void operator()(sp_port_config* config) const { sp_free_config(config); }
};

sp_parity to_sp(Parity parity) {
    switch (parity) {
        case Parity::Odd: return SP_PARITY_ODD;
        case Parity::Even: return SP_PARITY_EVEN;
        case Parity::None: break;
    }
    return SP_PARITY_NONE;
}

sp_flowcontrol to_sp(FlowControl flow) {
    switch (flow) {
        case FlowControl::Software: return SP_FLOWCONTROL_XONXOFF;
        case FlowControl::Hardware: return SP_FLOWCONTROL_RTSCTS;
        case FlowControl::None: break;
    }
    return SP_FLOWCONTROL_NONE;
}

Status<SerialError> configure(sp_port* port, const SerialSettings& settings) {
    sp_port_config* raw = nullptr;
    if (sp_return r = sp_new_config(&raw); r != SP_OK) return last_error(r);
    std::unique_ptr<sp_port_config, ConfigDeleter> config(raw);

    // Fields left unset keep the port's current value.
#ifdef _WIN32
    sp_set_config_baudrate(raw, static_cast<int>(settings.baud_rate));
#else
    if (settings.baud_rate != 0) sp_set_config_baudrate(raw, static_cast<int>(settings.baud_rate));
#endif
    sp_set_config_bits(raw, settings.data_bits);
    sp_set_config_parity(raw, to_sp(settings.parity));
    sp_set_config_stopbits(raw, settings.stop_bits);
    sp_set_config_flowcontrol(raw, to_sp(settings.flow_control));
    sp_set_config_dtr(raw, settings.dtr_on_open ? SP_DTR_ON : SP_DTR_OFF);
    if (sp_return r = sp_set_config(port, raw); r != SP_OK) return last_error(r);
    return {};
}

class LibserialportPort final : public SerialPort {
public:
    LibserialportPort(PortHandle port, Duration timeout)
        : port_(std::move(port)), timeout_ms_(timeout_millis(timeout)) {}

    Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty()) return std::size_t{0};
        return read_next(buffer);
    }

    Expected<std::uint8_t, SerialError> read_byte() override {
        std::uint8_t byte = 0;
        auto got = read_next({&byte, 1});
        if (!got) return std::move(got).error();
        return byte;
    }

    Expected<std::size_t, SerialError> write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) return std::size_t{0};
        int wrote = sp_blocking_write(port_.get(), bytes.data(), bytes.size(), timeout_ms_);
        if (wrote < 0) return last_error(static_cast<sp_return>(wrote));
        if (wrote == 0) return timed_out();
        return static_cast<std::size_t>(wrote);
    }

    Status<SerialError> clear() override {
        if (sp_return r = sp_flush(port_.get(), SP_BUF_BOTH); r != SP_OK) return last_error(r);
        return {};
    }

private:
#ifdef _WIN32
    Expected<std::size_t, SerialError> read_next(std::span<std::uint8_t> buffer) {
        int got = sp_blocking_read_next(port_.get(), buffer.data(), buffer.size(), timeout_ms_);
        if (got < 0) return last_error(static_cast<sp_return>(got));
        if (got == 0) return timed_out();
        return static_cast<std::size_t>(got);
    }
#else
    // libserialport's blocking reads wait in select() and then read. A tty
    // that has hung up (its USB device unplugged, the instrument switched
    // off) is always ready and reads end-of-file, so they would spin on it
    // until their time-out and then report nothing read, as for a silent
    // line. So we wait ourselves, as libserialport's documentation offers,
    // and take a port that has hung up for the device gone. A port that is
    // ready but gives no byte without having hung up is still there: another
    // program (ModemManager, brltty) read first, or the wake-up was
    // spurious; the wait goes on until its deadline.
    Expected<std::size_t, SerialError> read_next(std::span<std::uint8_t> buffer) {
        int fd = -1;
        if (sp_return r = sp_get_port_handle(port_.get(), &fd); r != SP_OK) return last_error(r);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready = {fd, POLLIN, 0};
            int events = ::poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (events < 0) {
                if (errno == EINTR) continue;  // a signal: wait out the rest
                int code = errno;
                return SerialError{kind_of_errno(code), code, std::generic_category().message(code)};
            }
            if (events == 0) return timed_out();
            if (ready.revents & POLLIN) {
                int got = sp_nonblocking_read(port_.get(), buffer.data(), buffer.size());
                if (got < 0) return last_error(static_cast<sp_return>(got));
                if (got > 0) return static_cast<std::size_t>(got);
            }
            // Hung up or in error: nothing will come any more.
            if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) return hung_up();
        }
    }
#endif

    PortHandle port_;
    unsigned timeout_ms_;
};

SerialPortType type_of(sp_port* port) {
    switch (sp_get_port_transport(port)) {
        case SP_TRANSPORT_USB: {
            int vid = 0;
            int pid = 0;
            sp_get_port_usb_vid_pid(port, &vid, &pid);
            UsbPortInfo usb{static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid), std::nullopt};
            if (const char* serial = sp_get_port_usb_serial(port)) usb.serial_number = serial;
            return usb;
        }
        case SP_TRANSPORT_BLUETOOTH: return BluetoothPort{};
        default: return UnknownPort{};
    }
}

}  // namespace

Expected<std::vector<SerialPortInfo>, SerialError> LibserialportPorts::list() {
    sp_port** ports = nullptr;
    if (sp_return r = sp_list_ports(&ports); r != SP_OK) return last_error(r);
    std::vector<SerialPortInfo> infos;
    for (sp_port** p = ports; *p != nullptr; ++p)
        infos.push_back(SerialPortInfo{sp_get_port_name(*p), type_of(*p)});
    sp_free_port_list(ports);
    return infos;
}

Expected<std::unique_ptr<SerialPort>, SerialError> LibserialportPorts::open(
    std::string_view name, const SerialSettings& settings) {
    sp_port* raw = nullptr;
    if (sp_return r = sp_get_port_by_name(std::string(name).c_str(), &raw); r != SP_OK)
        return last_error(r);
    if (sp_return r = sp_open(raw, SP_MODE_READ_WRITE); r != SP_OK) {
        SerialError error = last_error(r);
        sp_free_port(raw);
#ifndef _WIN32
        // Another program holds the port in exclusive mode.
        if (error.code == EBUSY) return in_use(EBUSY);
#endif
        return error;
    }
    PortHandle port(raw);
#ifndef _WIN32
    if (auto held = hold_exclusively(port.get(), port.get_deleter().exclusive); !held)
        return std::move(held).error();
#endif
    if (auto configured = configure(port.get(), settings); !configured) return std::move(configured).error();
    return std::unique_ptr<SerialPort>(std::make_unique<LibserialportPort>(std::move(port), settings.timeout));
}

}  // namespace kelto_core
