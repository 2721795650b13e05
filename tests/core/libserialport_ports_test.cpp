// The libserialport facility on a pseudo-terminal, which libserialport only
// opens with the help of support/libserialport_pty_shim.c, linked into this
// program alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "firmware/images.hpp"
#include "kelto_core/libserialport_ports.hpp"
#include "kelto_core/voice_update.hpp"
#include "sim/pseudo_terminal.hpp"
#include "sim/simulated_serial_device.hpp"
#include "support/instrument_on_pty.hpp"
#include "support/recording_midi_ports.hpp"
#include "support/recording_reporter.hpp"

extern "C" int pty_shim_modem_lines(void);

namespace {

using kelto_core::Duration;
using kelto_core::LibserialportPorts;
using kelto_core::SerialError;
using kelto_core::SerialSettings;
using quorvell::testing::InstrumentOnPty;
using testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

SerialSettings settings(Duration timeout) {
    SerialSettings s;
    s.timeout = timeout;
    return s;  // the instrument's: rate 0, 8N1, no flow control, DTR on
}

class LibserialportOnPty : public testing::Test {
protected:
    void SetUp() override {
        auto opened = ports.open(terminal.path(), settings(Duration::from_millis(100)));
        ASSERT_TRUE(opened) << opened.error().diagnostic();
        port = std::move(opened).value();
    }

    void device_sends(const Bytes& bytes) {
        ASSERT_EQ(::write(terminal.controller(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Let the bytes reach the port's side before the test goes on.
        std::this_thread::sleep_for(20ms);
    }
    Bytes device_receives(std::size_t count) {
        Bytes bytes;
        while (bytes.size() < count) {
            pollfd fd = {terminal.controller(), POLLIN, 0};
            if (::poll(&fd, 1, 1000) <= 0) break;
            std::uint8_t buffer[256];
            auto got = ::read(terminal.controller(), buffer, std::min(count - bytes.size(), sizeof buffer));
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    std::unique_ptr<kelto_core::SerialPort> port;
};

TEST_F(LibserialportOnPty, OpeningAssertsDtrAndKeepsTheRate) {
    EXPECT_TRUE(pty_shim_modem_lines() & TIOCM_DTR);
    // A rate of 0 would hang the line up; the port keeps the rate it had.
    int fd = ::open(terminal.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_NE(cfgetospeed(&tio), B0);
    ::close(fd);
}

TEST_F(LibserialportOnPty, ReadGivesWhatIsAvailableAndTimesOutOnNothing) {
    device_sends({1, 2, 3});
    std::array<std::uint8_t, 8> buffer{};
    auto got = port->read(buffer);
    ASSERT_TRUE(got);
    ASSERT_EQ(got.value(), 3u);
    EXPECT_THAT(std::span(buffer).first(3), ElementsAre(1, 2, 3));

    auto none = port->read(buffer);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, SerialError::Kind::TimedOut);
}

TEST_F(LibserialportOnPty, ReadByteTakesOneAtATime) {
    device_sends({0x79, 0x1F});
    auto first = port->read_byte();
    auto second = port->read_byte();
    auto third = port->read_byte();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first.value(), 0x79);
    EXPECT_EQ(second.value(), 0x1F);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind, SerialError::Kind::TimedOut);
}

TEST_F(LibserialportOnPty, WritesReachTheDevice) {
    const Bytes bytes = {0x7F, 0x44, 0xBB};
    auto wrote = port->write(bytes);
    ASSERT_TRUE(wrote);
    EXPECT_EQ(wrote.value(), 3u);
    EXPECT_EQ(device_receives(3), bytes);
}

TEST_F(LibserialportOnPty, ClearingDiscardsPendingInput) {
    device_sends({9, 9, 9});
    ASSERT_TRUE(port->clear());
    auto got = port->read_byte();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, SerialError::Kind::TimedOut);
}

TEST(LibserialportPorts, ATimeOutBelowAMillisecondDoesNotWaitForever) {
    // libserialport takes a time-out of 0 ms for "no time-out".
    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    auto port = ports.open(terminal.path(), settings(Duration{0, 1000}));
    ASSERT_TRUE(port);
    auto got = port.value()->read_byte();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, SerialError::Kind::TimedOut);
}

TEST(LibserialportPorts, ListsAndRefusesWhatIsNotThere) {
    LibserialportPorts ports;
    EXPECT_TRUE(ports.list());
    auto port = ports.open("/dev/ttyKorvantaMissing", settings(Duration::from_millis(100)));
    ASSERT_FALSE(port);
    EXPECT_FALSE(port.error().diagnostic().empty());
}

// The voice processor's update helper written through the shipped layer into
// the simulated instrument, each transfer given `timeout`.
kelto_core::CoreStatus update_voice_on_pty(quorvell::sim::SimulatedSerialDevice& device, Duration timeout) {
    InstrumentOnPty ports(device.port_path());
    quorvell::testing::RecordingMidiPorts midi_ports([&](const std::vector<std::uint8_t>& message) {
        if (message.at(6) == static_cast<std::uint8_t>(kelto_core::SysexCommand::StartVoiceBootloader))
            device.switch_to(quorvell::sim::SerialPersonality::VoiceBootloader);
    });
    auto serial = kelto_core::SerialConnection::open(ports, Duration::from_millis(100));
    if (!serial) return std::move(serial).error();
    auto midi = kelto_core::MidiConnection::open(midi_ports, {});
    if (!midi) return std::move(midi).error();
    quorvell::testing::RecordingReporter reporter;
    return kelto_core::update_voice(quorvell::firmware::VOICE_UPDATE_HELPER, *midi, *serial, reporter, timeout);
}

TEST(LibserialportPorts, CarryAWholeVoiceUpdate) {
    quorvell::sim::SimulatedSerialDevice device;
    device.bootloader().fill_flash(0x00);

    auto result = update_voice_on_pty(device, Duration::from_secs(1));

    ASSERT_TRUE(result) << result.error().diagnostic();
    const auto image = quorvell::firmware::VOICE_UPDATE_HELPER;
    EXPECT_EQ(device.bootloader().flash(quorvell::sim::Stm32Bootloader::FLASH_START, image.size()),
              Bytes(image.begin(), image.end()));
}

// A port that hangs up (the cable pulled, the instrument switched off) reads
// end-of-file for ever after. Waiting on it must end at once with the device
// gone, neither spinning until the port time-out nor passing for a silent
// line.

// Far more than the fault needs, far less than a time-out that is waited out.
constexpr auto QUICKLY = 2500ms;

struct HangUpCase {
    const char* name;
    bool hung_up_before;  // else 100 ms into the operation
    std::function<std::optional<SerialError>(kelto_core::SerialPort&)> operation;
};

std::ostream& operator<<(std::ostream& out, const HangUpCase& c) { return out << c.name; }

template <class T>
std::optional<SerialError> error_of(kelto_core::Expected<T, SerialError> result) {
    if (result) return std::nullopt;
    return std::move(result).error();
}

class HangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, EndsTheOperationAtOnceAsAnIoFailure) {
    const HangUpCase& c = GetParam();
    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    auto port = ports.open(terminal.path(), settings(Duration::from_secs(5)));
    ASSERT_TRUE(port) << port.error().diagnostic();

    if (c.hung_up_before) terminal.hang_up();
    std::thread unplug([&] {
        if (c.hung_up_before) return;
        std::this_thread::sleep_for(100ms);
        terminal.hang_up();
    });
    const auto start = std::chrono::steady_clock::now();
    auto error = c.operation(*port.value());
    const auto took = std::chrono::steady_clock::now() - start;
    unplug.join();

    ASSERT_TRUE(error) << "the operation succeeded";
    EXPECT_NE(error->kind, SerialError::Kind::TimedOut) << error->diagnostic();
    EXPECT_NE(error->kind, SerialError::Kind::Interrupted) << error->diagnostic();
    EXPECT_EQ(error->code, EIO) << error->diagnostic();
    EXPECT_LT(took, QUICKLY);
}

INSTANTIATE_TEST_SUITE_P(
    LibserialportPorts, HangUp,
    testing::Values(HangUpCase{"WhileReading", false,
                               [](kelto_core::SerialPort& port) {
                                   std::array<std::uint8_t, 8> buffer{};
                                   return error_of(port.read(buffer));
                               }},
                    HangUpCase{"WhileReadingOneByte", false,
                               [](kelto_core::SerialPort& port) { return error_of(port.read_byte()); }},
                    HangUpCase{"BeforeReading", true,
                               [](kelto_core::SerialPort& port) { return error_of(port.read_byte()); }},
                    HangUpCase{"BeforeWriting", true,
                               [](kelto_core::SerialPort& port) {
                                   const Bytes bytes = {0x7F};
                                   return error_of(port.write(bytes));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that another program reads too (ModemManager and brltty probe new
// serial ports) wakes the wait with nothing left to read: the port is still
// there, so that must never pass for the device gone.
TEST(LibserialportPorts, APortThatAnotherProgramAlsoReadsIsNotTakenForGone) {
    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    auto port = ports.open(terminal.path(), settings(Duration::from_millis(500)));
    ASSERT_TRUE(port) << port.error().diagnostic();
    const int other = ::open(terminal.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(other, 0);

    std::atomic<bool> done{false};
    std::thread other_reader([&] {
        while (!done) {
            pollfd fd = {other, POLLIN, 0};
            std::uint8_t byte;
            if (::poll(&fd, 1, 10) > 0) (void)::read(other, &byte, 1);
        }
    });
    std::thread device([&] {
        const std::uint8_t byte = 0x41;
        for (int i = 0; i < 200; ++i) {
            (void)::write(terminal.controller(), &byte, 1);
            std::this_thread::sleep_for(2ms);
        }
    });
    int received = 0;
    std::optional<SerialError> failure;
    for (int i = 0; i < 200 && !failure; ++i) {
        auto got = port.value()->read_byte();
        if (got) ++received;
        else if (got.error().kind != SerialError::Kind::TimedOut) failure = got.error();
        else break;  // the other program took the rest
    }
    device.join();
    done = true;
    other_reader.join();
    ::close(other);

    EXPECT_FALSE(failure) << failure->diagnostic() << " after " << received << " bytes";
}

// The instrument goes away in the middle of writing the helper: the update
// ends as IoError with what the system said, long before its time-out.
TEST(LibserialportPorts, AVoiceUpdateWhoseDeviceGoesAwayEndsAtOnceAsIoError) {
    quorvell::sim::SimulatedSerialDevice device;
    device.inject({quorvell::sim::SerialStep::WriteData, 2, quorvell::sim::FaultKind::Disconnect});

    const auto start = std::chrono::steady_clock::now();
    auto result = update_voice_on_pty(device, Duration::from_secs(10));
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is_io_error()) << result.error().diagnostic();
    EXPECT_EQ(result.error().io_error()->code, EIO) << result.error().diagnostic();
    EXPECT_LT(took, 5s);
}

}  // namespace
