// What a serial port that vanishes in the middle of a transfer costs on the
// shipped libserialport layer: how long until the transfer gives its error,
// and how much CPU the waiting thread burns meanwhile. The port is a
// pseudo-terminal whose device side closes 100 ms into the operation, which
// hangs the port up as unplugging a USB serial device does.
//
// Prints a table; takes up to about half a minute.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "kelto_core/serial_connection.hpp"
#include "sim/pseudo_terminal.hpp"
#include "support/instrument_on_pty.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kelto_core::CoreStatus;
using kelto_core::Duration;
using kelto_core::SerialConnection;
using namespace std::chrono_literals;

// The program's time-out for one serial transfer.
constexpr Duration TRANSFER_TIMEOUT = Duration::from_secs(10);
constexpr auto HANG_UP_AFTER = 100ms;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figures {
    double seconds;      // from the hang-up to the end of the operation
    double cpu_seconds;  // of the waiting thread, from the start of the operation
    std::string result;
};

// Opens the port, starts `operation` and hangs the port up under it.
Figures measure(const std::function<std::string(SerialConnection&)>& operation) {
    quorvell::sim::PseudoTerminal terminal;
    quorvell::testing::InstrumentOnPty ports(terminal.path());
    auto serial = SerialConnection::open(ports);
    if (!serial) return {0, 0, "open failed: " + serial.error().diagnostic()};

    Clock::time_point hung_up;
    std::thread unplug([&] {
        std::this_thread::sleep_for(HANG_UP_AFTER);
        hung_up = Clock::now();
        terminal.hang_up();
    });
    const double cpu_start = thread_cpu_seconds();
    std::string result = operation(*serial);
    const auto end = Clock::now();
    const double cpu = thread_cpu_seconds() - cpu_start;
    unplug.join();
    return {std::chrono::duration<double>(end - hung_up).count(), cpu, result};
}

std::string text(const CoreStatus& status) { return status ? "success" : status.error().diagnostic(); }

}  // namespace

int main() {
    struct Row {
        const char* name;
        std::function<std::string(SerialConnection&)> operation;
    };
    const Row rows[] = {
        {"read of an 8-byte reply",
         [](SerialConnection& serial) {
             std::uint8_t reply[8];
             return text(serial.read_exact_timeout(reply, TRANSFER_TIMEOUT));
         }},
        {"drain",
         [](SerialConnection& serial) {
             serial.drain();
             return std::string("(ends)");
         }},
    };

    std::printf("A serial port hung up %lld ms into the operation (transfer time-out %llu s, port time-out %llu s)\n\n",
                static_cast<long long>(HANG_UP_AFTER.count()),
                static_cast<unsigned long long>(TRANSFER_TIMEOUT.secs),
                static_cast<unsigned long long>(kelto_core::SERIAL_PORT_TIMEOUT.secs));
    std::printf("%-26s %14s %14s  %s\n", "operation", "to error (ms)", "CPU (ms)", "result");
    for (const Row& row : rows) {
        Figures f = measure(row.operation);
        std::printf("%-26s %14.1f %14.1f  %s\n", row.name, f.seconds * 1e3, f.cpu_seconds * 1e3,
                    f.result.c_str());
        std::fflush(stdout);
    }
}
