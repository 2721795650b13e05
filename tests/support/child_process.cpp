#include "support/child_process.hpp"

#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvell::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Not posix_spawn: the child is to die with the test, also when the test
    // itself is killed (a time-out of the test runner), so that no program is
    // ever left running behind it. Only async-signal-safe calls after fork.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill();
        wait_for_exit(std::chrono::seconds(5));
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        struct timespec pause {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

void ChildProcess::kill() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

}  // namespace quorvell::testing
