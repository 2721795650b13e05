#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvell::testing {

// A program started by a test, with an environment of the test's choosing.
// Killed when destroyed if still running, and when the test's process ends.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status, or none if it has not ended within `limit` (or died by a signal: -signal).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    void kill();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Polls `condition` every 20 ms until it holds or `limit` passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        struct timespec pause {0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace quorvell::testing
