// The window as the Linux screen-reader bridge (AT-SPI) presents it: the real
// window in a child process on a private X server, read through the client
// library that screen readers use, on a session bus of the test's own.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_folder.hpp"
#include "support/x_display.hpp"

namespace {

using quorvell::testing::ChildProcess;
using quorvell::testing::TempFolder;
using quorvell::testing::VirtualDisplay;
using namespace std::chrono_literals;

// One presented element, as the probe writes it.
struct Presented {
    std::string role, name, interfaces, actions, value;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The elements of the updating view with the bar "busy" or filled to a fraction.
std::vector<Presented> presented_elements(const std::string& bar) {
    VirtualDisplay display;
    if (display.name().empty()) {
        ADD_FAILURE() << "Xvfb could not be started";
        return {};
    }
    TempFolder home;
    const auto runtime = home.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto output = home.path() / "presented.txt";
    ChildProcess probe("/usr/bin/dbus-run-session",
                       {"--", "/usr/bin/python3", SCREEN_READER_PROBE, output.string(),
                        UPDATING_WINDOW_CHILD, bar},
                       {{"HOME", home.path().string()},
                        {"PATH", "/usr/bin:/bin"},
                        {"DISPLAY", display.name()},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"XDG_RUNTIME_DIR", runtime.string()}});
    if (!probe.started()) {
        ADD_FAILURE() << "dbus-run-session could not be started";
        return {};
    }
    const auto status = probe.wait_for_exit(60s);
    if (status != 0) {
        ADD_FAILURE() << "the probe ended with " << (status ? std::to_string(*status) : "nothing in time");
        return {};
    }
    std::vector<Presented> elements;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto fields = split(line, '\t');
        if (fields.size() != 5) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        elements.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return elements;
}

const Presented* find_role(const std::vector<Presented>& elements, const std::string& role,
                           const std::string& name) {
    for (const Presented& e : elements)
        if (e.role == role && e.name == name) return &e;
    ADD_FAILURE() << "no " << role << " named '" << name << "' among " << elements.size()
                  << " elements";
    return nullptr;
}

// A screen reader learns how far the update has come from the bar's value
// and range. While busy the bar has no value; what the bridge reads for it
// then is the bridge's own, but the range stays.
TEST(ScreenReaderBridge, ProgressBarReadsAsAFractionOfZeroToOne) {
    struct Case {
        const char* bar;
        const char* current;  // nullptr: not the window's to say
    };
    for (const Case& c : {Case{"0.25", "0.25"}, Case{"busy", nullptr}}) {
        SCOPED_TRACE(c.bar);
        const std::vector<Presented> elements = presented_elements(c.bar);
        const Presented* progress = find_role(elements, "progress bar", "");
        if (progress == nullptr) continue;
        ASSERT_NE(progress->interfaces.find("Value"), std::string::npos) << progress->interfaces;
        const std::vector<std::string> value = split(progress->value, ' ');
        ASSERT_EQ(value.size(), 3u) << progress->value;
        if (c.current != nullptr) EXPECT_EQ(value[0], c.current);
        EXPECT_EQ(value[1], "0");
        EXPECT_EQ(value[2], "1");

        // The same bridge hands on a button's default action.
        const Presented* start = find_role(elements, "push button", "Start");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->actions, "Press");
    }
}

}  // namespace
