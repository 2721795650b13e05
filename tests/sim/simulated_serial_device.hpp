#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "sim/device_end.hpp"
#include "sim/pseudo_terminal.hpp"
#include "sim/serial_faults.hpp"
#include "sim/stm32_bootloader.hpp"
#include "sim/ui_board.hpp"

namespace quorvell::sim {

// Who answers on the instrument's serial port: the voice processor's boot
// loader (after StartVoiceBootloader) or, once the voice processor runs the
// update helper (after StartVoice), the user-interface board.
enum class SerialPersonality { VoiceBootloader, UiBoard };

// The instrument's serial side on a real pseudo-terminal, answering on a
// thread of its own.
class SimulatedSerialDevice {
public:
    explicit SimulatedSerialDevice(SerialPersonality initial = SerialPersonality::VoiceBootloader);
    ~SimulatedSerialDevice();
    SimulatedSerialDevice(const SimulatedSerialDevice&) = delete;
    SimulatedSerialDevice& operator=(const SimulatedSerialDevice&) = delete;

    // Where a client opens the port.
    const std::string& port_path() const { return terminal_.path(); }

    // Restarts the serial side as `personality`, dropping whatever the old
    // one was in the middle of, and returns once the new one has started. The
    // board greets with "1" as it starts; the boot loader, entered this way
    // rather than at power-on, starts on a line that is still busy.
    void switch_to(SerialPersonality personality);

    // Added before every answer.
    void set_latency(std::chrono::nanoseconds latency) { end_.set_latency(latency); }
    void inject(SerialFault fault) { end_.inject(fault); }
    // Answers given so far: one per round trip of the host.
    std::size_t round_trips() const { return end_.round_trips(); }
    // How much later than the latency the answers went out, in all.
    std::chrono::nanoseconds lateness() const { return end_.lateness(); }

    Stm32Bootloader& bootloader() { return bootloader_; }
    UiBoard& ui_board() { return ui_board_; }

private:
    void run();

    PseudoTerminal terminal_;
    DeviceEnd end_;
    Stm32Bootloader bootloader_;
    UiBoard ui_board_;

    std::mutex mutex_;
    std::condition_variable changed_;
    SerialPersonality wanted_;
    std::uint64_t requested_ = 0;  // switches asked for
    std::uint64_t started_ = 0;    // switches carried out
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvell::sim
