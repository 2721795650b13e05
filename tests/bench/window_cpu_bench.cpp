// How much CPU the updater uses while it sits in each of its views, on a
// private Xvfb server (a machine without GPU drivers, as far as the program
// can tell).
//
// Each view runs in a child process of its own: this program started again
// with --view NAME, which creates the real window, puts it into that view as
// the application would through its properties, and runs its event loop.
// The last row is the updater itself, started with no instrument attached:
// its version check finds no MIDI port, so it settles in the ready view.
//
// After a warm-up, the child's user and system time (all its threads) are read
// from /proc over a fixed span and set against the wall time: 100 % is one
// core kept busy. Prints one table; takes about a minute and a half.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include "main_window.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"
#include "support/window_views.hpp"
#include "support/x_display.hpp"

namespace {

using quorvell::ui::MainWindow;
namespace views = quorvell::testing::views;
using views::View;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto WARM_UP = 2s;
constexpr auto SPAN = 10s;

const std::vector<View> VIEWS = {
    {"connecting", views::connecting},
    {"ready", views::ready},
    {"updating, busy", views::updating_busy},
    {"updating, 40 %", views::updating_at_40_percent},
    {"error", views::error},
    {"done", views::done},
    {"help, while busy",
     [](MainWindow& w) {
         views::updating(w);
         w.set_busy(true);
         w.quick_window()->setProperty("helpShown", true);
     }},
};

// The child: one view, shown until the parent ends it.
int run_view(const std::string& name) {
    for (const View& view : VIEWS) {
        if (name != view.name) continue;
        auto created = MainWindow::create();
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().diagnostic().c_str());
            return 1;
        }
        std::shared_ptr<MainWindow> window = std::move(created).value();
        view.set_up(*window);
        return MainWindow::run(window) ? 0 : 1;
    }
    std::fprintf(stderr, "no view named %s\n", name.c_str());
    return 2;
}

// User plus system time of every thread of the process, in seconds.
std::optional<double> cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain.
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // State is field 3 of the line; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stoull(field);
        if (number == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Share of one core that the program uses over SPAN after WARM_UP, in percent.
std::optional<double> measure(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env) {
    quorvell::testing::ChildProcess child(program, args, env);
    if (!child.started()) return std::nullopt;
    std::this_thread::sleep_for(WARM_UP);
    const auto start_cpu = cpu_seconds(child.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(SPAN);
    const auto end_cpu = cpu_seconds(child.pid());
    const std::chrono::duration<double> wall = Clock::now() - start;
    if (!start_cpu || !end_cpu || child.wait_for_exit(0ms)) return std::nullopt;
    return 100.0 * (*end_cpu - *start_cpu) / wall.count();
}

void print_row(const std::string& view, std::optional<double> percent) {
    if (percent) std::printf("| %-36s | %8.1f |\n", view.c_str(), *percent);
    else std::printf("| %-36s | %8s |\n", view.c_str(), "failed");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--view") return run_view(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }

    quorvell::testing::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    quorvell::testing::TempFolder home;
    std::filesystem::create_directories(home.path() / "runtime");
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    const std::map<std::string, std::string> env{
        {"HOME", home.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"DISPLAY", display.name()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()}};

    std::printf("CPU share of one core on Xvfb, %lld s after %lld s of warm-up (%ld cores here)\n\n",
                static_cast<long long>(SPAN.count()), static_cast<long long>(WARM_UP.count()),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("| %-36s | %8s |\n", "view", "CPU %");
    std::printf("|%s|%s|\n", std::string(38, '-').c_str(), std::string(10, '-').c_str());
    const std::string self = argv[0];
    for (const View& view : VIEWS) print_row(view.name, measure(self, {"--view", view.name}, env));
    print_row("the updater itself, no instrument", measure(QUORVELL_PROGRAM, {}, env));
    return 0;
}
