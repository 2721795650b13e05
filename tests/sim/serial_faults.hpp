#pragma once

#include <chrono>
#include <cstddef>

namespace quorvell::sim {

// The points at which a simulated serial device answers its host.
enum class SerialStep {
    // Voice processor boot loader.
    Sync,
    EraseCommand,
    EraseList,  // answered once the erase is done
    WriteCommand,
    WriteAddress,
    WriteData,
    OtherCommand,  // every answer to Get, Get Version, Get ID, Read Memory and Go
    // User-interface board.
    UiGreeting,
    UiSectionHeader,  // answered once the section's place is erased
    UiChunk,
};

enum class FaultKind {
    Refuse,      // the boot loader's NACK; the board, which has no refusal, says "0" and stops
    StrayBytes,  // bytes that are no answer, then the answer
    Silence,     // no answer, and no more until the device is switched
    Disconnect,  // the device goes away: the client's port fails
    Late,        // the answer after `delay`
};

// What goes wrong at the `occurrence`-th answer (from 0) at `step`.
struct SerialFault {
    SerialStep step;
    std::size_t occurrence = 0;
    FaultKind kind = FaultKind::Refuse;
    std::chrono::milliseconds delay{0};
};

}  // namespace quorvell::sim
