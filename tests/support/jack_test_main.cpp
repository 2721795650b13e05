// The main of the tests over a JACK server. jack2 1.9.21 has a race of its
// own: one of a client's threads may fault inside libjack while RtMidi
// unregisters a port of that client (about one run of the five tests in
// fifty here, whoever's port it is). So the tests run in a child process,
// and a child that faulted inside libjack's own code runs once more, saying
// so. A fault anywhere else, a failed check, or a second fault in libjack
// ends the run as usual.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The child's status when it faulted inside libjack.
constexpr int FAULTED_IN_JACK = 86;

// Not async-signal-safe (dladdr), but the process is lost anyway: at worst
// this handler faults too, and the fault is reported as any other.
void on_fault(int signal_number, siginfo_t*, void* context) {
    const auto* state = static_cast<const ucontext_t*>(context);
    const auto* where = reinterpret_cast<const void*>(state->uc_mcontext.gregs[REG_RIP]);
    Dl_info object{};
    if (dladdr(where, &object) != 0 && object.dli_fname != nullptr && std::strstr(object.dli_fname, "/libjack.so"))
        _exit(FAULTED_IN_JACK);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

int run_tests() {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int run = 1;; ++run) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) return run_tests();  // no child to be had: run here, without the second chance
        if (child == 0) _exit(run_tests());
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == FAULTED_IN_JACK && run == 1) {
            std::fprintf(stderr, "The tests faulted inside libjack (its port-unregistering race); running them again\n");
            continue;
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status) == FAULTED_IN_JACK ? EXIT_FAILURE : WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }
}
