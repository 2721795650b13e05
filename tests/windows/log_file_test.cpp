// The log file and fatal-error records on Windows (run under Wine).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fatal_error_handler.hpp"
#include "kelto_core/log.hpp"
#include "log_file.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
    auto bytes = quorvell::testing::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Most users' profile folder is not spelt in the ANSI code page: a German
// user's umlaut is misspelt there, a Japanese name cannot be written at all.
TEST(WindowsLogFile, IsWrittenUnderAProfileFolderWhoseNameIsNotAscii) {
    quorvell::testing::TempFolder temp;
    const fs::path local_data = temp.path() / u8"Users" / u8"Jürgen 日本" / "AppData" / "Local";
    const fs::path log = quorvell::log_file_path(local_data);

    quorvell::start_file_logger(log);
    kelto_core::log::info(quorvell::MODULE, "Firmware version {}", "V1.5");
    kelto_core::log::route_to({});  // closes the file

    ASSERT_TRUE(fs::is_regular_file(log)) << "no log file where it belongs";
    EXPECT_EQ(read_text(log), "INFO [quorvell] Firmware version V1.5\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / u8"Users"), fs::directory_iterator{}), 1)
        << "a second, misspelt profile folder appeared";
}

// The record names the thread, message and place, then the backtrace.
TEST(WindowsLogFile, AFatalErrorOfAWorkerLeavesOneRecordWithItsBacktrace) {
    quorvell::testing::LogCapture log;
    std::atomic<bool> done{false};
    int raised_at = 0;
    quorvell::fatal_error_handler::spawn_detached([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done_when_gone{done};
        raised_at = __LINE__ + 1;
        kelto_core::raise_fatal("Failed to update USB: Timeout");
    });
    // The thread's objects go before the record is written.
    auto written = [&] { return done && !log.lines().empty(); };
    for (auto end = std::chrono::steady_clock::now() + 10s; !written() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(written());

    auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0], "ERROR [quorvell::fatal_error] thread '<unnamed>' stopped on a fatal error: "
                        "Failed to update USB: Timeout, at tests/windows/log_file_test:" +
                            std::to_string(raised_at));
    EXPECT_NE(lines[1].find("0#"), std::string::npos) << "no backtrace: " << log.text();
}

}  // namespace
