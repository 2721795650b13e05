// The real program, started as a child process with a home folder of the test's own.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/child_process.hpp"
#include "support/x_display.hpp"

namespace {

namespace fs = std::filesystem;
using quorvell::testing::ChildProcess;
using quorvell::testing::eventually;
using quorvell::testing::VirtualDisplay;
using namespace std::chrono_literals;

constexpr const char* FIRST_LINE = "INFO [quorvell] Firmware version V1.5";
constexpr const char* TITLE = "Korvanta 6 Firmware Update";

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("quorvell-startup-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path log_folder() const { return home_ / ".local/share/Tavelmorrance"; }
    fs::path log_file() const { return log_folder() / "Korvanta 6 Firmware Update.log"; }

    std::map<std::string, std::string> environment(const std::string& platform,
                                                   const std::string& display = "") const {
        std::map<std::string, std::string> env{{"HOME", home_.string()},
                                               {"PATH", "/usr/bin:/bin"},
                                               {"QT_QPA_PLATFORM", platform},
                                               {"XDG_RUNTIME_DIR", (home_ / "runtime").string()}};
        if (!display.empty()) env["DISPLAY"] = display;
        return env;
    }

    static std::string log_text_of(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string log_text() const { return log_text_of(log_file()); }

    bool log_has_first_line() const { return log_text().rfind(std::string(FIRST_LINE) + "\n", 0) == 0; }

    // Checks that `program` ends as a fatal error of the main thread does,
    // with status 101 and the one record in the log that names the main
    // thread, its backtrace below. Gives that record's first line.
    std::string expect_main_thread_fatal_error(ChildProcess& program) const {
        EXPECT_EQ(program.wait_for_exit(20s), 101);
        const std::string log = log_text();
        EXPECT_TRUE(log_has_first_line()) << log;
        const auto record = log.find("ERROR [quorvell::fatal_error] thread 'main' stopped on a fatal error: ");
        if (record == std::string::npos) {
            ADD_FAILURE() << "no record of the main thread: " << log;
            return {};
        }
        EXPECT_EQ(log.find("[quorvell::fatal_error]"), log.rfind("[quorvell::fatal_error]")) << "one record: " << log;
        const auto line_end = log.find('\n', record);
        EXPECT_NE(log.find("\n 0# ", record), std::string::npos) << "the backtrace follows: " << log;
        return log.substr(record, line_end - record);
    }

    fs::path home_;
};

TEST_F(Startup, LogStartsWithTheCarriedVersionAndReplacesTheLastRun) {
    EXPECT_FALSE(fs::exists(log_folder())) << "the folder is made by the program";
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            std::ofstream(log_file()) << "a line from an earlier run\n";
        }
        ChildProcess program(QUORVELL_PROGRAM, {}, environment("offscreen"));
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(eventually([&] { return log_has_first_line(); }, 20s)) << log_text();
        program.kill();
        program.wait_for_exit(5s);
        EXPECT_EQ(log_text().find("earlier run"), std::string::npos);
    }
}

TEST_F(Startup, AFolderInPlaceOfTheLogFileEndsTheProgramWith101) {
    fs::create_directories(log_file());
    ChildProcess program(QUORVELL_PROGRAM, {}, environment("offscreen"));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_for_exit(20s), 101);
    EXPECT_TRUE(fs::is_empty(log_file())) << "nothing is logged";
    EXPECT_EQ(std::distance(fs::directory_iterator(log_folder()), fs::directory_iterator()), 1);
}

// Opening a named pipe for writing would wait for a reader for ever.
TEST_F(Startup, ANamedPipeInPlaceOfTheLogFileEndsTheProgramWith101) {
    fs::create_directories(log_folder());
    ASSERT_EQ(mkfifo(log_file().c_str(), 0600), 0);
    ChildProcess program(QUORVELL_PROGRAM, {}, environment("offscreen"));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_for_exit(20s), 101);
    EXPECT_TRUE(fs::is_fifo(log_file()));
}

TEST_F(Startup, ShowsItsWindowUnderXAndEndsWith0WhenItIsClosed) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
    ChildProcess program(QUORVELL_PROGRAM, {}, environment("xcb", display.name()));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return display.has_visible_window(TITLE); }, 20s));
    EXPECT_TRUE(log_has_first_line()) << log_text();
    ASSERT_TRUE(display.close_window(TITLE));
    EXPECT_EQ(program.wait_for_exit(20s), 0);
}

// A window that cannot be created is a fatal error of the main thread: its
// record, after what the toolkit said, and status 101, not the toolkit's abort.
TEST_F(Startup, ADisplayThatCannotBeReachedEndsTheProgramWith101AndARecord) {
    // An X display number that no server holds: neither its socket nor its lock file exists.
    std::string nowhere;
    for (int number = 5000; number < 6000 && nowhere.empty(); ++number) {
        const std::string n = std::to_string(number);
        if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) nowhere = ":" + n;
    }
    ASSERT_FALSE(nowhere.empty());

    struct Case {
        const char* what;
        std::string display;
        std::string told;  // what the log must say about why
    };
    const Case cases[] = {
        {"a display with no server", nowhere, "could not connect to display " + nowhere},
        {"no display at all", "", "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(log_folder());
        ChildProcess program(QUORVELL_PROGRAM, {}, environment("xcb", c.display));
        ASSERT_TRUE(program.started());
        expect_main_thread_fatal_error(program);
        EXPECT_NE(log_text().find(c.told), std::string::npos) << log_text();
    }
}

// So is a display that goes away under the running window (its server
// killed, a remote session dropped): the toolkit's words in the record, and
// status 101, not the exit with status 1 that the toolkit would make.
TEST_F(Startup, ADisplayThatGoesAwayUnderTheWindowEndsTheProgramWith101AndARecord) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
    ChildProcess program(QUORVELL_PROGRAM, {}, environment("xcb", display.name()));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return display.has_visible_window(TITLE); }, 20s));
    display.kill_server();
    const std::string record = expect_main_thread_fatal_error(program);
    EXPECT_NE(record.find("The X11 connection broke"), std::string::npos) << record;
}

// The program as it ships, on a computer without the instrument: it checks
// the versions at start, shows its ready view, and a real click on Start
// begins the update's first stage. Then the close box ends it, update and all.
TEST_F(Startup, WithNoInstrumentTheVersionCheckEndsAndStartBeginsTheUpdate) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not be started";
    const fs::path data = home_ / "data";
    auto env = environment("xcb", display.name());
    env["XDG_DATA_HOME"] = data.string();
    const fs::path log = data / "Tavelmorrance/Korvanta 6 Firmware Update.log";
    const auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> read;
        for (std::string line; std::getline(in, line);) read.push_back(line);
        return read;
    };
    // Whether `wanted` stand in the log in this order, other lines between them.
    const auto logged_in_order = [&](const std::vector<std::string>& wanted) {
        auto next = wanted.begin();
        for (const auto& line : lines())
            if (next != wanted.end() && line == *next) ++next;
        return next == wanted.end();
    };

    ChildProcess program(QUORVELL_PROGRAM, {}, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return display.has_visible_window(TITLE); }, 20s));

    // With no MIDI pair the check gives up at once and shows its result.
    const std::vector<std::string> version_check = {
        FIRST_LINE, "DEBUG [quorvell] Opening MIDI connection",
        "ERROR [quorvell] Failed to open MIDI connection to check version: DeviceNotFoundError"};
    ASSERT_TRUE(eventually([&] { return logged_in_order(version_check); }, 20s)) << log_text_of(log);
    EXPECT_EQ(lines().front(), FIRST_LINE);

    // Start stands at window x 16 (the button row at 8, its padding 8), y
    // 217, 44 high and at least 32 wide, whatever the texts measure. Pressed
    // again until the update begins: the check's result may still be on its
    // way to the window when its log line is written.
    const std::vector<std::string> stage_1 = {
        "DEBUG [quorvell] Updating USB firmware", "DEBUG [quorvell] Setting stage to optional(1)/4",
        "INFO [kelto_core::firmware_update] Connecting to USB",
        "DEBUG [kelto_core::firmware_update] Trying to copy USB firmware to mass storage"};
    bool begun = false;
    for (int press = 0; press < 20 && !begun; ++press) {
        ASSERT_TRUE(display.click(TITLE, 16 + 16, 217 + 22));
        begun = eventually([&] { return logged_in_order(stage_1); }, 1s);
    }
    ASSERT_TRUE(begun) << log_text_of(log);
    EXPECT_TRUE(logged_in_order({version_check.back(), stage_1.front()}));

    // The close box ends the program at once, while the update still searches for the drive.
    ASSERT_TRUE(display.close_window(TITLE));
    EXPECT_EQ(program.wait_for_exit(20s), 0) << log_text_of(log);
}

}  // namespace
