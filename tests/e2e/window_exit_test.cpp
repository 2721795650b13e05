// Exit in every state but Updating ends the process at once with status 0,
// and the log file holds every record written before, whole.

#include <string>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

namespace {

using quorvell::testing::ChildProcess;
using quorvell::testing::read_file;
using quorvell::testing::TempFolder;

struct ExitCase {
    std::string state;
    std::string record_of_the_state;  // a line the log holds in that state
};

// Lets gtest print just the state name when it reports a failing case.
std::ostream& operator<<(std::ostream& out, const ExitCase& c) { return out << c.state; }

class ExitClicked : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitClicked, EndsTheProcessWithStatusZeroAndTheLogWhole) {
    TempFolder home;
    // The runtime folder gets owner-only permissions, the mode the XDG base directory rules ask of
    // XDG_RUNTIME_DIR, so the child does not reject it.
    std::filesystem::create_directories(home.path() / "runtime");
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    const auto log = home.path() / "exit.log";

    // The child gets the log path and the state to press Exit in; HOME points at the temporary
    // folder and the offscreen platform needs no display.
    ChildProcess child(EXIT_CHILD, {log.string(), GetParam().state},
                       {{"HOME", home.path().string()},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()}});
    ASSERT_TRUE(child.started());
    // Status 0 is required, with up to 90 seconds for the child to reach its state.
    EXPECT_EQ(child.wait_for_exit(std::chrono::seconds(90)), 0);

    auto bytes = read_file(log);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    // A final newline shows that the last record was written out in full.
    EXPECT_EQ(text.back(), '\n') << "the last record is whole";
    // Pressing Exit must be the last record, so nothing more is written once Exit is pressed.
    EXPECT_TRUE(text.ends_with("\nINFO [exit_child] Pressing Exit\n")) << text;
    // The leading newline anchors the record at the start of a line; the done case also ends in a
    // newline, so it must be a whole line.
    EXPECT_NE(text.find("\n" + GetParam().record_of_the_state), std::string::npos) << text;
}

// Each case's test name is its state, such as ready.
INSTANTIATE_TEST_SUITE_P(
    InEveryStateButUpdating, ExitClicked,
    ::testing::Values(
        ExitCase{"ready", "DEBUG [quorvell] Got version hashes: "},
        ExitCase{"error",
                 "ERROR [quorvell::fatal_error] thread '<unnamed>' stopped on a fatal error: Failed to update USB: "
                 "ConnectionError"},
        ExitCase{"done", "DEBUG [quorvell] Restoring USB MIDI\n"}),
    [](const auto& info) { return info.param.state; });

}  // namespace
