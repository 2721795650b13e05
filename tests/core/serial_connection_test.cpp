/*
 * Tests SerialConnection against ScriptedSerialPorts. Its `ports` list is what enumeration
 * returns, and its shared `state` scripts the opened port: queued incoming chunks or errors, write
 * limits, clear failures, and counters of reads, writes and clears. Opening takes the first USB
 * port with the instrument's identifiers, applies fixed settings, clears the port and drains
 * anything waiting until a read times out. Reads and writes then loop over partial transfers
 * within a deadline and report timeouts and other port errors as distinct kinds. The
 * SerialTransfer fixture opens the instrument first and zeroes the counters, so each transfer test
 * counts only its own calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelto_core/fatal_error.hpp"
#include "kelto_core/serial_connection.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_serial_ports.hpp"

namespace {

using kelto_core::Duration;
using kelto_core::SerialConnection;
using kelto_core::SerialError;
using kelto_core::SerialPortInfo;
using kelto_core::UsbPortInfo;
using quorvell::testing::LogCapture;
using quorvell::testing::ScriptedSerialPorts;
using testing::ElementsAre;

// A short port time-out keeps the drain at open quick; the one-second default that real use gets
// is checked separately below.
constexpr Duration PORT_TIMEOUT = Duration::from_millis(20);

// Builds a USB port entry with chosen identifiers, used here for ports that must not match;
// instrument_port supplies the matching ones.
SerialPortInfo usb_port(std::string name, std::uint16_t vid, std::uint16_t pid,
                        std::optional<std::string> serial = std::nullopt) {
    return {std::move(name), UsbPortInfo{vid, pid, std::move(serial)}};
}
using quorvell::testing::instrument_port;
// A TimedOut read error: the drain reads it as the line falling silent, and a read loop waits
// through it while its deadline lasts.
SerialError timed_out() { return {SerialError::Kind::TimedOut, std::nullopt, "timed out"}; }

// Only the first port with the instrument's identifiers is opened, so /dev/ttyACM1 is taken and
// /dev/ttyACM2 is never touched. The USB serial number of the chosen port is kept on the
// connection.
TEST(SerialConnectionOpen, OpensTheFirstMatchingPortWithTheInstrumentsSettings) {
    LogCapture log;
    ScriptedSerialPorts ports;
    ports.ports = {kelto_core::SerialPortInfo{"/dev/ttyS0", kelto_core::UnknownPort{}},
                   usb_port("/dev/ttyACM0", 0x2E8A, 0x000A), instrument_port("/dev/ttyACM1", "E66138"),
                   instrument_port("/dev/ttyACM2")};

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    ASSERT_TRUE(connection);
    EXPECT_THAT(ports.opened, ElementsAre("/dev/ttyACM1"));
    EXPECT_EQ(connection->usb_serial_number(), "E66138");
    EXPECT_THAT(log.lines(), ElementsAre("INFO [kelto_core::serial_connection] Found Korvanta 6 at port /dev/ttyACM1",
                                         "DEBUG [kelto_core::serial_connection] Clearing serial port"));
    const auto& settings = *ports.state->settings;
    EXPECT_EQ(settings.baud_rate, 0u);
    EXPECT_EQ(settings.data_bits, 8);
    EXPECT_EQ(settings.parity, kelto_core::Parity::None);
    EXPECT_EQ(settings.stop_bits, 1);
    EXPECT_EQ(settings.flow_control, kelto_core::FlowControl::None);
    EXPECT_TRUE(settings.dtr_on_open);
    EXPECT_EQ(settings.timeout.to_chrono(), PORT_TIMEOUT.to_chrono());
}

// Called without a time-out, open uses one second; the scripted silence lets the drain end at its
// first read.
TEST(SerialConnectionOpen, TheRealPortTimeOutIsOneSecond) {
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    ports.state->incoming = {timed_out()};  // the line is silent at once
    ASSERT_TRUE(SerialConnection::open(ports));
    EXPECT_EQ(ports.state->settings->timeout.to_chrono(), std::chrono::seconds(1));
}

// Each entry is either not USB or differs from the instrument's identifiers in one field, so
// nothing is opened and only the not-found error is logged.
TEST(SerialConnectionOpen, OtherProductsAndNonUsbPortsArePassedOver) {
    LogCapture log;
    ScriptedSerialPorts ports;
    ports.ports = {kelto_core::SerialPortInfo{"/dev/ttyS0", kelto_core::UnknownPort{}},
                   kelto_core::SerialPortInfo{"/dev/rfcomm0", kelto_core::BluetoothPort{}},
                   usb_port("/dev/ttyACM0", 0x2E8A, 0x0003),
                   // The instrument's identifiers are 2E8A:10B6; a neighbour of either is another device.
                   usb_port("/dev/ttyACM1", 0x2E8A, 0x10B7), usb_port("/dev/ttyACM2", 0x2E8A, 0x10B5),
                   usb_port("/dev/ttyACM3", 0x2E8B, 0x10B6), usb_port("/dev/ttyUSB0", 0x0403, 0x10B6)};

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().is_connection_error());
    EXPECT_TRUE(ports.opened.empty());
    EXPECT_THAT(log.lines(), ElementsAre("ERROR [kelto_core::serial_connection] Korvanta 6 not found!"));
}

TEST(SerialConnectionOpen, APortThatWillNotOpenIsAConnectionError) {
    LogCapture log;
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    // `refused` makes the scripted open fail with a busy error, and the service's text ends the
    // logged error line.
    ports.refused = "/dev/ttyACM0";

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().is_connection_error());
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO [kelto_core::serial_connection] Found Korvanta 6 at port /dev/ttyACM0",
                            "ERROR [kelto_core::serial_connection] Couldn't connect to serial port: "
                            "Other: Device or resource busy (os error 16)"));
}

TEST(SerialConnectionOpen, APortThatCannotBeClearedIsClosedAgain) {
    LogCapture log;
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    // A clear that fails right after opening closes the port again and returns a connection error
    // without writing a third log line.
    ports.state->clear_error = SerialError{SerialError::Kind::Other, 5, "Input/output error"};

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().is_connection_error());
    EXPECT_TRUE(ports.state->closed);
    EXPECT_EQ(log.lines().size(), 2u);  // found, clearing: nothing more
}

TEST(SerialConnectionOpen, BytesWaitingAtOpenAreDrainedUntilTheLineFallsSilent) {
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    // The drain consumes every data chunk and also the Interrupted error; only a timeout ends it,
    // and an empty queue reads as one. The read afterwards shows that the drain left nothing
    // behind.
    ports.state->incoming = {std::vector<std::uint8_t>{1, 2, 3}, std::vector<std::uint8_t>{4},
                             SerialError{SerialError::Kind::Interrupted, 4, "Interrupted system call"},
                             std::vector<std::uint8_t>{5}};

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    ASSERT_TRUE(connection);
    EXPECT_TRUE(ports.state->incoming.empty());
    EXPECT_EQ(ports.state->clears, 2u);  // at open, and again as the drain begins
    ports.state->incoming = {std::vector<std::uint8_t>{0x79}};
    std::uint8_t byte = 0;
    ASSERT_TRUE(connection->read_exact_timeout(std::span(&byte, 1), Duration::from_secs(1)));
    EXPECT_EQ(byte, 0x79);
}

TEST(SerialConnectionOpen, ADeviceThatNeverFallsSilentIsDrainedForTenPortTimeOuts) {
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    // `babbling` keeps the port returning data, so the drain has to stop after a bounded time
    // instead of waiting for silence.
    ports.state->babbling = true;

    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);

    // It returns at all: the drain gave up on the traffic.
    ASSERT_TRUE(connection);
    EXPECT_GT(ports.state->reads, 0u);
}

// After open, a clear that fails inside drain() throws FatalError instead of returning an error
// value.
TEST(SerialConnectionDrain, AFailureToClearIsFatal) {
    ScriptedSerialPorts ports;
    ports.ports = {instrument_port("/dev/ttyACM0")};
    auto connection = SerialConnection::open(ports, PORT_TIMEOUT);
    ASSERT_TRUE(connection);
    ports.state->clear_error = SerialError{SerialError::Kind::Other, 5, "Input/output error"};
    EXPECT_THROW(connection->drain(), kelto_core::FatalError);
}

class SerialTransfer : public testing::Test {
protected:
    void SetUp() override {
        connection.emplace(quorvell::testing::open_instrument(ports, PORT_TIMEOUT));
        // Zeroing the counters after open removes the drain's reads, so each test sees only the
        // calls it made itself.
        ports.state->reads = ports.state->writes = 0;
    }
    ScriptedSerialPorts ports;
    std::optional<SerialConnection> connection;
};

TEST_F(SerialTransfer, AReadCompletesFromPiecesInOrder) {
    // A timeout between chunks is waited through while the deadline lasts, and the four bytes land
    // in the order they were queued.
    ports.state->incoming = {std::vector<std::uint8_t>{0x11}, timed_out(),
                             std::vector<std::uint8_t>{0x22, 0x33, 0x44}};
    std::array<std::uint8_t, 4> buffer{};
    ASSERT_TRUE(connection->read_exact_timeout(buffer, Duration::from_secs(1)));
    EXPECT_THAT(buffer, ElementsAre(0x11, 0x22, 0x33, 0x44));
}

// Bytes that arrived stay in the buffer when the read times out; the fourth byte keeps its initial
// zero.
TEST_F(SerialTransfer, PartOfAReadThenSilenceTimesOut) {
    ports.state->incoming = {std::vector<std::uint8_t>{1, 2, 3}};
    std::array<std::uint8_t, 4> buffer{};
    auto read = connection->read_exact_timeout(buffer, Duration::from_millis(100));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is_timeout());
    EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 0));
}

// Any error other than a timeout ends the read at once and is wrapped as an I/O error that keeps
// the port's own kind.
TEST_F(SerialTransfer, AnyOtherReadErrorIsAnIoErrorCarryingIt) {
    ports.state->incoming = {SerialError{SerialError::Kind::Interrupted, 4, "Interrupted system call"}};
    std::array<std::uint8_t, 1> buffer{};
    auto read = connection->read_exact_timeout(buffer, Duration::from_secs(1));
    ASSERT_FALSE(read);
    ASSERT_TRUE(read.error().is_io_error());
    EXPECT_EQ(read.error().io_error()->kind, SerialError::Kind::Interrupted);
}

TEST_F(SerialTransfer, ShortWritesContinueWithTheRest) {
    // With at most 3 bytes per write, seven bytes take writes of 3, 3 and 1, each one continuing
    // where the last stopped.
    ports.state->max_write = 3;
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(connection->write_all_timeout(bytes, Duration::from_secs(1)));
    EXPECT_EQ(ports.state->written, bytes);
    EXPECT_EQ(ports.state->writes, 3u);
}

TEST_F(SerialTransfer, AWriteThatMakesNoHeadwayTimesOut) {
    // A port that accepts nothing makes the loop retry until the 30 ms deadline passes, and the
    // failure is then reported as a timeout.
    ports.state->max_write = 0;
    const std::uint8_t byte = 0x7F;
    auto wrote = connection->write_all_timeout(std::span(&byte, 1), Duration::from_millis(30));
    ASSERT_FALSE(wrote);
    EXPECT_TRUE(wrote.error().is_timeout());
}

// A zero Duration fails before any port call is made, which is why the read and write counters
// stay at zero.
TEST_F(SerialTransfer, ATimeOutOfZeroTimesOutWithoutTouchingThePort) {
    std::array<std::uint8_t, 1> buffer{};
    auto read = connection->read_exact_timeout(buffer, Duration{});
    auto wrote = connection->write_all_timeout(buffer, Duration{});
    ASSERT_FALSE(read);
    ASSERT_FALSE(wrote);
    EXPECT_TRUE(read.error().is_timeout());
    EXPECT_TRUE(wrote.error().is_timeout());
    EXPECT_EQ(ports.state->reads, 0u);
    EXPECT_EQ(ports.state->writes, 0u);
}

}  // namespace
