#pragma once

namespace quorvell {

// Ends the process at once: nothing is torn down, worker threads end with it.
// Every log record is already on disk (the logger writes through).
class ProcessExit {
public:
    virtual ~ProcessExit() = default;
    virtual void exit(int status) = 0;
};

class SystemProcessExit final : public ProcessExit {
public:
    [[noreturn]] void exit(int status) override;
};

}  // namespace quorvell
