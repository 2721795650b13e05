#pragma once

// The whole updater against the simulated instrument, as in
// UpdaterUnderTest, with the update (not the version check) reaching the
// instrument through facilities a test can bend: MIDI ports that show up
// late or go away, a serial port that is never listed or that another
// program holds, a loader drive that goes before it is written.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/instrument_on_pty.hpp"
#include "support/updater_under_test.hpp"
#include "ui_bridge.hpp"

namespace quorvell::testing {

// The instrument's MIDI ports as the update reaches them.
class ArrangedMidi final : public kelto_core::MidiPorts {
public:
    ArrangedMidi(sim::SimulatedMidi& instrument, UiHandle handle) : instrument_(instrument), handle_(std::move(handle)) {}

    // The instrument lists its ports again from this lookup of the input
    // ports on (counted from 1); the test unplugs them first.
    std::optional<std::size_t> ports_back_at_lookup;
    // The instrument is unplugged right after it has received this command.
    std::optional<kelto_core::SysexCommand> unplug_after;
    // Sending this command fails as on a port that has gone.
    std::optional<kelto_core::SysexCommand> failing_command;

    // For each RestoreUsbMidi the update tried to send: the window's state
    // when a post made right after reached the window. Read on the UI thread.
    std::vector<ui::UpdateState> state_after_restore;

    std::vector<std::optional<std::string>> input_port_names() override {
        if (++lookups_ == ports_back_at_lookup) instrument_.set_plugged_in(true);
        return instrument_.input_port_names();
    }
    std::vector<std::optional<std::string>> output_port_names() override { return instrument_.output_port_names(); }
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiInput>, kelto_core::MidiConnectError> connect_input(
        std::size_t port, std::string_view name, kelto_core::MidiHandler handler) override {
        return instrument_.connect_input(port, name, std::move(handler));
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::MidiOutput>, kelto_core::MidiConnectError> connect_output(
        std::size_t port, std::string_view name) override {
        auto output = instrument_.connect_output(port, name);
        if (!output) return output;
        return std::unique_ptr<kelto_core::MidiOutput>(std::make_unique<Output>(*this, std::move(output).value()));
    }

private:
    class Output final : public kelto_core::MidiOutput {
    public:
        Output(ArrangedMidi& ports, std::unique_ptr<kelto_core::MidiOutput> inner)
            : ports_(ports), inner_(std::move(inner)) {}
        kelto_core::Status<kelto_core::MidiSendError> send(std::span<const std::uint8_t> message) override {
            auto command = sim::command_in(message);
            if (command == kelto_core::SysexCommand::RestoreUsbMidi) {
                // Posts from one thread reach the window in order: this one
                // sees whatever the update posted before the send.
                post_to_window(ports_.handle_, [&ports = ports_](ui::MainWindow& window) {
                    ports.state_after_restore.push_back(window.state());
                });
            }
            if (command && command == ports_.failing_command)
                return kelto_core::MidiSendError{kelto_core::MidiSendError::Kind::Other, "the device has gone"};
            auto sent = inner_->send(message);
            if (command && command == ports_.unplug_after) ports_.instrument_.set_plugged_in(false);
            return sent;
        }

    private:
        ArrangedMidi& ports_;
        std::unique_ptr<kelto_core::MidiOutput> inner_;
    };

    sim::SimulatedMidi& instrument_;
    UiHandle handle_;
    std::size_t lookups_ = 0;  // only the update thread looks
};

// A computer on which the instrument's serial port never shows.
class NoInstrumentSerialPorts final : public kelto_core::SerialPorts {
public:
    kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, kelto_core::SerialError> list() override {
        return std::vector<kelto_core::SerialPortInfo>{};
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, kelto_core::SerialError> open(
        std::string_view, const kelto_core::SerialSettings&) override {
        return kelto_core::SerialError{kelto_core::SerialError::Kind::NotFound, std::nullopt, "no such port"};
    }
};

// The loader drive, gone (the cable pulled) between being found and being written.
class DriveGoneBeforeWriting final : public kelto_core::DriveList {
public:
    explicit DriveGoneBeforeWriting(kelto_core::DriveList& drive) : drive_(drive) {}
    std::uint32_t logical_drive_strings(std::span<char16_t> buffer) override {
        return drive_.logical_drive_strings(buffer);
    }
    kelto_core::DriveType drive_type(std::u16string_view root) override { return drive_.drive_type(root); }
    kelto_core::Expected<std::unique_ptr<kelto_core::DriveFile>, kelto_core::FileError> open_for_reading(
        const std::string& path) override {
        return drive_.open_for_reading(path);
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::DriveFile>, kelto_core::FileError> create_for_writing(
        const std::string&) override {
        return kelto_core::FileError{kelto_core::FileError::Kind::NotFound, 2, "The system cannot find the path specified."};
    }

private:
    kelto_core::DriveList& drive_;
};

// Another program's hold on a serial port: open, and locked.
class LockedPort {
public:
    LockedPort() = default;
    LockedPort(const LockedPort&) = delete;
    LockedPort& operator=(const LockedPort&) = delete;
    ~LockedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool hold(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int fd_ = -1;
};

struct ArrangedSetup {
    sim::SimulatedInstrument::Options instrument;
    bool serial_port_listed = true;
    // Another program has the serial port open and locked from before
    // Start, as another updater or a terminal program holds it. The update
    // reaches the port through the program's own libserialport facility,
    // whose refusal is what such a test looks at; the test program needs
    // support/libserialport_pty_shim.c linked in for that.
    bool serial_port_held = false;
    bool drive_gone_before_writing = false;
};

struct ArrangedUpdate {
    using Setup = ArrangedSetup;

    explicit ArrangedUpdate(Setup setup = {})
        : setup_(setup), updater(setup.instrument), midi(updater.instrument.midi, updater.handle) {}

    // Brings the window to Ready by the program's wiring and its real version
    // check, then has the window's Start run the update through the arranged
    // facilities.
    bool ready(const UpdateTimings& timings = FAST_TIMINGS) {
        updater.start(timings);
        if (!updater.wait_until_ready()) return false;
        kelto_core::SerialPorts* serial = &updater.instrument.serial_ports();
        if (!setup_.serial_port_listed) serial = &no_serial_ports;
        if (setup_.serial_port_held) {
            if (!other_program.hold(updater.instrument.serial_device.port_path())) return false;
            serial = &shipped_serial;
        }
        kelto_core::DriveList& drives =
            setup_.drive_gone_before_writing ? static_cast<kelto_core::DriveList&>(drive_gone)
                                             : updater.instrument.drive;
        platform.emplace(Platform{midi, updater.launcher, updater.process_exit, drives, *serial});
        install_window_callbacks(updater.window(), updater.handle, *platform, timings);
        return true;
    }

    std::vector<std::string> fatal_records() const { return updater.log.lines_of(fatal_error_handler::MODULE); }

    // Until the update thread has ended, whichever way: the done view with
    // its ports closed, or its fatal-error record written (with or without
    // an error view before it). Then every post it made has reached the window.
    bool wait_until_ended(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        bool ended = updater.pump_until(
            [&] {
                if (!fatal_records().empty()) return true;
                return updater.window().state() == ui::UpdateState::Done &&
                       updater.instrument.midi.open_inputs() == 0 && updater.instrument.midi.open_outputs() == 0;
            },
            limit);
        QCoreApplication::processEvents();
        return ended;
    }

    bool enabled(const char* button) const {
        auto* item = updater.shown.item(button);
        return item != nullptr && item->isEnabled();
    }

    std::size_t count_lines(std::string_view line) const {
        auto lines = updater.log.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

private:
    Setup setup_;

public:
    UpdaterUnderTest updater;
    ArrangedMidi midi;
    NoInstrumentSerialPorts no_serial_ports;
    InstrumentOnPty shipped_serial{updater.instrument.serial_device.port_path()};
    LockedPort other_program;
    DriveGoneBeforeWriting drive_gone{updater.instrument.drive};
    std::optional<Platform> platform;
};

}  // namespace quorvell::testing
