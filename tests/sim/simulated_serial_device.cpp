#include "sim/simulated_serial_device.hpp"

#include <sys/prctl.h>

namespace quorvell::sim {

SimulatedSerialDevice::SimulatedSerialDevice(SerialPersonality initial)
    : end_(terminal_), wanted_(initial), thread_([this] { run(); }) {}

SimulatedSerialDevice::~SimulatedSerialDevice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    end_.interrupt();
    thread_.join();
}

void SimulatedSerialDevice::switch_to(SerialPersonality personality) {
    std::unique_lock lock(mutex_);
    wanted_ = personality;
    const auto request = ++requested_;
    end_.interrupt();
    changed_.wait(lock, [&] { return started_ >= request; });
}

void SimulatedSerialDevice::run() {
    // The latency is waited out to the microsecond, not within the 50 us of
    // slack that Linux grants a sleeping thread by default.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    while (true) {
        SerialPersonality personality;
        bool by_command = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            personality = wanted_;
            started_ = requested_;
            // Every start but the first is a switch: an instrument's command.
            by_command = started_ > 0;
            // Interruptions asked for so far are this start's.
            end_.restart();
        }
        changed_.notify_all();
        try {
            if (personality == SerialPersonality::VoiceBootloader)
                bootloader_.serve(end_, by_command);
            else
                ui_board_.serve(end_);
        } catch (const DeviceEnd::Interrupted&) {
        }
    }
}

}  // namespace quorvell::sim
