#include "support/jack_server.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jack/jack.h>

#include "support/child_process.hpp"

namespace quorvell::testing {
namespace {

constexpr const char* JACKD = "/usr/bin/jackd";
constexpr auto START_LIMIT = std::chrono::seconds(15);
constexpr auto STOP_LIMIT = std::chrono::seconds(5);

void stay_quiet(const char*) {}

void print_error(const char* text) {
    std::fprintf(stderr, "JACK: %s\n", text);
}

}  // namespace

std::string unique_jack_name(std::string_view stem) {
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

JackServer::JackServer() : name_(unique_jack_name("quorvell")) {
    // jackd prints a line at every late cycle: into a file of its own, never
    // a pipe that nobody reads and that would stall the server once full.
    output_fd_ = memfd_create("jackd output", MFD_CLOEXEC);
    if (output_fd_ < 0) return;
    // The default mode (asynchronous) lost about one message in 6,000 round
    // trips here; synchronous mode (-S) lost none. -p 64 before -d keeps the
    // server's shared memory to about 40 MB.
    std::vector<std::string> words{JACKD, "-n", name_, "-S", "--no-realtime", "-p", "64",
                                   "-d", "dummy", "-r", "48000", "-p", "256"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec: the test has threads.
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes when the test does
        if (getppid() != parent) _exit(127);
        dup2(output_fd_, STDOUT_FILENO);
        dup2(output_fd_, STDERR_FILENO);
        execv(JACKD, argv.data());
        _exit(127);
    }
    if (pid_ < 0) return;

    // A client that fails to reach a server that is not up yet says so on
    // standard error: keep the probes quiet.
    jack_set_error_function(stay_quiet);
    jack_set_info_function(stay_quiet);
    ready_ = eventually(
        [this] { return takes_clients() || reaped(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(START_LIMIT));
    ready_ = ready_ && takes_clients();
    jack_set_error_function(print_error);
    jack_set_info_function(stay_quiet);
    if (ready_) setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

// Whether the server has ended; once reaped, its number is no longer ours to
// signal, as the system may give it to another process.
bool JackServer::reaped() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return false;
    pid_ = -1;
    return true;
}

JackServer::~JackServer() {
    stop();
    if (output_fd_ >= 0) close(output_fd_);
}

bool JackServer::takes_clients() const {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(unique_jack_name("probe").c_str(),
                                            JackOptions(JackNoStartServer | JackServerName), &status,
                                            name_.c_str());
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

void JackServer::stop() {
    unsetenv("JACK_DEFAULT_SERVER");
    if (!reaped()) {
        // Stopped by SIGTERM, the server removes its files from /dev/shm.
        kill(pid_, SIGTERM);
        bool ended = eventually([this] { return reaped(); },
                                std::chrono::duration_cast<std::chrono::milliseconds>(STOP_LIMIT));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Also what a server that died by itself left behind.
    remove_leftovers();
}

// jack2 leaves the semaphore of a client it had to rename (two clients of one
// name: the adapter's listing and its open input, say) in /dev/shm, and a
// server that did not stop cleanly its socket too. Only this server's names
// carry its own.
void JackServer::remove_leftovers() const {
    const std::string semaphores = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
    const std::string sockets = "jack_" + name_ + "_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        std::string file = entry.path().filename().string();
        if (file.starts_with(semaphores) || file.starts_with(sockets)) std::filesystem::remove(entry.path(), error);
    }
}

std::string JackServer::output() const {
    std::string text;
    if (output_fd_ < 0) return text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t got = pread(output_fd_, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

}  // namespace quorvell::testing
