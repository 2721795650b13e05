// The libserialport facility on a pseudo-terminal, which libserialport only
// opens with the help of support/libserialport_pty_shim.c, linked into this
// program alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
extern char** environ;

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
    // (The controlling end reads the port's settings: the port itself, held
    // exclusively, refuses a second open by anyone but root.)
    termios tio{};
    ASSERT_EQ(tcgetattr(terminal.controller(), &tio), 0);
    EXPECT_NE(cfgetospeed(&tio), B0);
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

// A port that another program holds is refused, as Windows refuses it, and
// the refused open leaves nothing open behind it. Root gets past the port's
// exclusive mode that another updater sets, and is refused by its lock;
// anyone else is refused by the exclusive mode already.

// How many of this process's descriptors have `path` open.
int descriptors_on(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

struct HolderCase {
    const char* name;
    // Holds the port at `path` until the hold is dropped; none if it could not.
    std::function<std::shared_ptr<void>(const std::string& path)> hold;
    std::string refusal_to_root;
    std::string refusal_to_others;
};

std::ostream& operator<<(std::ostream& out, const HolderCase& c) { return out << c.name; }

class HeldPort : public testing::TestWithParam<HolderCase> {};

TEST_P(HeldPort, IsRefusedAsInUseUntilLetGo) {
    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    auto hold = GetParam().hold(terminal.path());
    ASSERT_TRUE(hold);
    const int open_before = descriptors_on(terminal.path());

    auto refused = ports.open(terminal.path(), settings(Duration::from_millis(100)));
    ASSERT_FALSE(refused) << "a second open of a held port succeeded";
    EXPECT_EQ(refused.error().kind, SerialError::Kind::ResourceBusy);
    EXPECT_EQ(refused.error().diagnostic(),
              ::geteuid() == 0 ? GetParam().refusal_to_root : GetParam().refusal_to_others);
    EXPECT_EQ(descriptors_on(terminal.path()), open_before) << "the refused open left the port open";

    hold.reset();
    auto opened = ports.open(terminal.path(), settings(Duration::from_millis(100)));
    EXPECT_TRUE(opened) << opened.error().diagnostic();
}

INSTANTIATE_TEST_SUITE_P(
    LibserialportPorts, HeldPort,
    testing::Values(HolderCase{"ByAnotherUpdater",
                               [](const std::string& path) -> std::shared_ptr<void> {
                                   auto port = LibserialportPorts().open(path, settings(Duration::from_millis(100)));
                                   if (!port) return nullptr;
                                   return std::shared_ptr<kelto_core::SerialPort>(std::move(port).value());
                               },
                               "ResourceBusy: the port is in use by another program (os error 11)",
                               "ResourceBusy: the port is in use by another program (os error 16)"},
                    HolderCase{"ByAProgramThatLocksIt",
                               [](const std::string& path) -> std::shared_ptr<void> {
                                   int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                                   if (fd < 0) return nullptr;
                                   auto closing = std::shared_ptr<int>(new int(fd), [](int* held) {
                                       ::close(*held);
                                       delete held;
                                   });
                                   if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return nullptr;
                                   return closing;
                               },
                               "ResourceBusy: the port is in use by another program (os error 11)",
                               "ResourceBusy: the port is in use by another program (os error 11)"}),
    [](const auto& info) { return std::string(info.param.name); });

// What an open of `path` through the shipped layer gives a program without
// root's privileges, run in a child process: the diagnostic of the refusal,
// or "opened".
std::string open_unprivileged(const std::string& path) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int result[2];
    if (::pipe(result) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(1);
        auto port = LibserialportPorts().open(path, settings(Duration::from_millis(100)));
        const std::string said = port ? "opened" : port.error().diagnostic();
        (void)!::write(result[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child could not give up root";
    return said;
}

// The port's exclusive mode keeps out every program without root's
// privileges, whether it locks the port or not, until we close the port.
TEST(LibserialportPorts, AHeldPortIsRefusedToUnprivilegedProgramsUntilClosed) {
    quorvell::sim::PseudoTerminal terminal;
    ASSERT_EQ(::chmod(terminal.path().c_str(), 0666), 0);  // so that only the exclusive mode stands in the way
    const std::string in_use = "ResourceBusy: the port is in use by another program (os error 16)";
    LibserialportPorts ports;
    {
        auto port = ports.open(terminal.path(), settings(Duration::from_millis(100)));
        ASSERT_TRUE(port) << port.error().diagnostic();
        EXPECT_EQ(open_unprivileged(terminal.path()), in_use);

        // Another updater, refused (run as root: by the lock, past the
        // exclusive mode), must leave the holder's exclusive mode be.
        auto refused = ports.open(terminal.path(), settings(Duration::from_millis(100)));
        ASSERT_FALSE(refused);
        EXPECT_EQ(open_unprivileged(terminal.path()), in_use);
    }
    // The pseudo-terminal's far end stays open, as a privileged program's
    // descriptor would on a real port: the mode must still be cleared.
    EXPECT_EQ(open_unprivileged(terminal.path()), "opened");
}

// A program we start while the port is open (the browser the help panel
// opens during an update) must not inherit it: the lock would go with it and
// refuse our next open for as long as that program runs.
TEST(LibserialportPorts, AProgramStartedWhileThePortIsHeldDoesNotKeepItHeld) {
    quorvell::sim::PseudoTerminal terminal;
    LibserialportPorts ports;
    pid_t child = 0;
    auto reap = std::shared_ptr<void>(nullptr, [&](void*) {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    });
    {
        auto port = ports.open(terminal.path(), settings(Duration::from_millis(100)));
        ASSERT_TRUE(port) << port.error().diagnostic();
        char program[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {program, seconds, nullptr};
        ASSERT_EQ(::posix_spawnp(&child, program, nullptr, nullptr, argv, environ), 0);
    }
    auto reopened = ports.open(terminal.path(), settings(Duration::from_millis(100)));
    EXPECT_TRUE(reopened) << reopened.error().diagnostic();
}

// A program that set the exclusive mode without locking is got past only by
// root; such an open must leave the other program's mode as it found it.
TEST(LibserialportPorts, ClosingLeavesAnotherProgramsExclusiveMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gets past another program's exclusive mode";
    quorvell::sim::PseudoTerminal terminal;
    ASSERT_EQ(::chmod(terminal.path().c_str(), 0666), 0);  // so that only the exclusive mode stands in the way
    int holder = ::open(terminal.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    {
        LibserialportPorts ports;
        auto port = ports.open(terminal.path(), settings(Duration::from_millis(100)));
        ASSERT_TRUE(port) << port.error().diagnostic();
    }
    EXPECT_EQ(open_unprivileged(terminal.path()),
              "ResourceBusy: the port is in use by another program (os error 16)");
    ::close(holder);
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
    // Opened first: once we hold the port, only root could open it.
    const int other = ::open(terminal.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(other, 0);
    auto port = ports.open(terminal.path(), settings(Duration::from_millis(500)));
    ASSERT_TRUE(port) << port.error().diagnostic();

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
