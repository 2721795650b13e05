// How long the serial programming takes against the simulated instrument,
// with no latency and with 1 ms per round trip, and how close that comes to
// the protocol's floor (round trips × latency). Our boot-loader client runs
// beside stm32flash on the same simulator.
//
// The device answers each request one latency after it heard it, and counts
// how late it still was; what remains of the wall time, per round trip, is
// the host's own: its writes, reads and waits, and the way through the
// pseudo-terminal.
//
// Prints a table; takes about a minute.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "firmware/images.hpp"
#include "kelto_core/ui_update.hpp"
#include "kelto_core/voice_update.hpp"
#include "support/simulated_serial_link.hpp"
#include "util/build.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kelto_core::Duration;
using quorvell::sim::SerialPersonality;
using quorvell::testing::SimulatedSerialLink;
namespace firmware = quorvell::firmware;

// Takes the place of a window: every progress, status and busy report from the update functions is
// dropped.
struct NullReporter {
    void set_progress(float) {}
    void set_status(std::string) {}
    void set_busy(bool) {}
};

// One run's measurements. row() turns them into the protocol's floor and the host's time per round
// trip.
struct Figures {
    double seconds;
    std::size_t round_trips;
    double device_late;  // seconds the device answered later than its latency, in all
};

double seconds_of(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// The limit passed as the last argument to both update_voice and update_ui.
constexpr Duration T = Duration::from_secs(10);

// port_timeout goes to the link's connect. main calls this once with SERIAL_PORT_TIMEOUT and once
// with 50 ms, to show what the drain costs. The round trips reported are
// link.round_trips_at_start_voice less the count taken before the call. Lateness is the device's
// whole change over the run.
Figures ours_voice(std::chrono::nanoseconds latency, Duration port_timeout) {
    SimulatedSerialLink link;
    link.connect(port_timeout);
    link.device.set_latency(latency);
    NullReporter reporter;
    const auto before = link.device.round_trips();
    const auto late_before = link.device.lateness();
    const auto start = Clock::now();
    auto result = kelto_core::update_voice(firmware::VOICE_FIRMWARE, *link.midi, *link.serial, reporter, T);
    const std::chrono::duration<double> took = Clock::now() - start;
    // A failed update is only reported on stderr. Its figures are still returned, so it still gets
    // a row.
    if (!result) std::fprintf(stderr, "update_voice failed: %s\n", result.error().diagnostic().c_str());
    return {took.count(), link.round_trips_at_start_voice - before, seconds_of(link.device.lateness() - late_before)};
}

// Writes the image to a temporary file named with the process id and runs stm32flash on the fresh
// device's pseudo-terminal at 115200 baud, 8N1, with its output discarded. The device is new, so
// its counts are used as they are, with no earlier count taken off.
Figures stm32flash_voice(std::chrono::nanoseconds latency) {
    const auto file =
        std::filesystem::temp_directory_path() / ("korvanta-bench-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware::VOICE_FIRMWARE.data()),
               static_cast<std::streamsize>(firmware::VOICE_FIRMWARE.size()));
    quorvell::sim::SimulatedSerialDevice device;
    device.set_latency(latency);
    const std::string command = std::string(STM32FLASH) + " -b 115200 -m 8n1 -w " + file.string() + " " +
                                device.port_path() + " > /dev/null 2>&1";
    const auto start = Clock::now();
    // std::system blocks until stm32flash exits, so the wall time includes the program's own
    // start-up.
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = Clock::now() - start;
    // The file is removed whether or not stm32flash succeeded.
    std::filesystem::remove(file);
    if (status != 0) std::fprintf(stderr, "stm32flash failed with status %d\n", status);
    return {took.count(), device.round_trips(), seconds_of(device.lateness())};
}

// Uses a 50 ms port time-out. The second section is placed at the offset flash_offset_at_end
// computes from its size. The clock starts before switch_to, so the personality switch is inside
// the wall time. Round trips and lateness are the device's totals, with no earlier count taken
// off.
Figures ours_ui(std::chrono::nanoseconds latency) {
    SimulatedSerialLink link;
    link.connect(Duration::from_millis(50));
    link.device.set_latency(latency);
    const auto preset_address = static_cast<std::uint32_t>(
        util::build::flash_offset_at_end(firmware::UI_FIRMWARE_PART2.size(), 0x200000, 0x800));
    const kelto_core::FlashSection sections[] = {{0, firmware::UI_FIRMWARE_PART1},
                                                 {preset_address, firmware::UI_FIRMWARE_PART2}};
    NullReporter reporter;
    const auto start = Clock::now();
    link.device.switch_to(SerialPersonality::UiBoard);
    auto result = kelto_core::update_ui(sections, *link.serial, reporter, T);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!result) std::fprintf(stderr, "update_ui failed: %s\n", result.error().diagnostic().c_str());
    return {took.count(), link.device.round_trips(), seconds_of(link.device.lateness())};
}

// host_us is the wall time left after the floor and the device's lateness, per round trip. For
// example, 1000 trips at 1 ms with 1.5 s wall and 0.1 s late: floor 1.0 s, host (1.5 − 1.0 − 0.1)
// × 1e6 / 1000 = 400 us. A run with zero trips prints 0 rather than dividing by zero.
void row(const char* what, double latency_ms, const Figures& f, const char* ratio) {
    const double floor = static_cast<double>(f.round_trips) * latency_ms / 1000.0;
    const double host_us = f.round_trips == 0 ? 0.0
                                              : (f.seconds - floor - f.device_late) * 1e6 /
                                                    static_cast<double>(f.round_trips);
    std::printf("| %-44s | %5.0f ms | %8.3f s | %11zu | %8.3f s | %8.3f s | %7.1f us | %-9s |\n", what,
                latency_ms, f.seconds, f.round_trips, floor, f.device_late, host_us, ratio);
}

}  // namespace

int main() {
    std::printf("VOICE_FIRMWARE: %zu bytes; UI sections: %zu + %zu bytes\n\n", firmware::VOICE_FIRMWARE.size(),
                firmware::UI_FIRMWARE_PART1.size(), firmware::UI_FIRMWARE_PART2.size());
    std::printf("| %-44s | %8s | %10s | %11s | %10s | %10s | %10s | %-9s |\n", "run", "latency", "wall",
                "round trips", "floor", "dev. late", "host/trip", "ours/peer");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(10, '-').c_str(),
                std::string(12, '-').c_str(), std::string(13, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(11, '-').c_str());
    // Each latency gets three voice runs: the shipped port time-out, the 50 ms one, and
    // stm32flash. ratio is our wall time over stm32flash's, so 3.0 s against 2.0 s prints 1.50.
    for (int ms : {0, 1}) {
        const auto latency = std::chrono::milliseconds(ms);
        const auto shipped = ours_voice(latency, kelto_core::SERIAL_PORT_TIMEOUT);
        const auto short_drain = ours_voice(latency, Duration::from_millis(50));
        const auto peer = stm32flash_voice(latency);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", shipped.seconds / peer.seconds);
        row("update_voice (1 s port time-out: 1 s drain)", ms, shipped, ratio);
        std::snprintf(ratio, sizeof ratio, "%.2f", short_drain.seconds / peer.seconds);
        row("update_voice (50 ms port time-out)", ms, short_drain, ratio);
        row("stm32flash -w", ms, peer, "");
    }
    // The UI board has no stm32flash run to compare against, so its ratio column is left empty.
    for (int ms : {0, 1}) row("update_ui, two carried sections", ms, ours_ui(std::chrono::milliseconds(ms)), "");
    std::printf(
        "\nfloor: round trips x latency. dev. late: how much later than the latency the device answered, in all.\n"
        "host/trip: (wall - floor - dev. late) / round trips; the first row's includes its 1 s drain.\n");
}
