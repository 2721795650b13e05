// The libserialport facility on a pseudo-terminal, which libserialport only
// opens with the help of support/libserialport_pty_shim.c, linked into this
// program alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#include "support/recording_midi_ports.hpp"
#include "support/recording_reporter.hpp"

extern "C" int pty_shim_modem_lines(void);

namespace {

using kelto_core::Duration;
using kelto_core::LibserialportPorts;
using kelto_core::SerialError;
using kelto_core::SerialSettings;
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

// Lists the simulated instrument's pseudo-terminal as the instrument's USB
// port and opens it through libserialport.
class InstrumentOnPty final : public kelto_core::SerialPorts {
public:
    explicit InstrumentOnPty(std::string path) : path_(std::move(path)) {}
    kelto_core::Expected<std::vector<kelto_core::SerialPortInfo>, SerialError> list() override {
        return std::vector<kelto_core::SerialPortInfo>{
            {path_, kelto_core::UsbPortInfo{kelto_core::INSTRUMENT_USB_VENDOR_ID, kelto_core::INSTRUMENT_USB_PRODUCT_ID, {}}}};
    }
    kelto_core::Expected<std::unique_ptr<kelto_core::SerialPort>, SerialError> open(
        std::string_view name, const SerialSettings& settings) override {
        return real_.open(name, settings);
    }

private:
    std::string path_;
    LibserialportPorts real_;
};

TEST(LibserialportPorts, CarryAWholeVoiceUpdate) {
    quorvell::sim::SimulatedSerialDevice device;
    device.bootloader().fill_flash(0x00);
    InstrumentOnPty ports(device.port_path());
    quorvell::testing::RecordingMidiPorts midi_ports([&](const std::vector<std::uint8_t>& message) {
        if (message.at(6) == static_cast<std::uint8_t>(kelto_core::SysexCommand::StartVoiceBootloader))
            device.switch_to(quorvell::sim::SerialPersonality::VoiceBootloader);
    });
    auto serial = kelto_core::SerialConnection::open(ports, Duration::from_millis(100));
    ASSERT_TRUE(serial);
    auto midi = kelto_core::MidiConnection::open(midi_ports, {});
    ASSERT_TRUE(midi);
    quorvell::testing::RecordingReporter reporter;

    const auto image = quorvell::firmware::VOICE_UPDATE_HELPER;
    auto result = kelto_core::update_voice(image, *midi, *serial, reporter, Duration::from_secs(1));

    ASSERT_TRUE(result) << result.error().diagnostic();
    EXPECT_EQ(device.bootloader().flash(quorvell::sim::Stm32Bootloader::FLASH_START, image.size()),
              Bytes(image.begin(), image.end()));
}

}  // namespace
