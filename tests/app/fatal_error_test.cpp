/*
 * Checks that a fatal error raised on a worker thread ends only that thread and writes one log
 * record. Workers start through the fatal error handler, either detached or inside a std::thread
 * through run_guarded, and each calls kelto_core::raise_fatal. The tests learn that a worker is
 * finished from a flag set by a destroyed local. They then read the captured log lines, or check
 * that the logger never started.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "fatal_error_handler.hpp"
#include "main_window.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using quorvell::testing::eventually;
using quorvell::testing::LogCapture;

// Sets the pointed-to flag from its destructor, so a test sees that the raising worker's locals
// were destroyed. The flag must outlive the worker.
struct SetsFlagWhenDestroyed {
    std::atomic<bool>* flag;
    ~SetsFlagWhenDestroyed() { *flag = true; }
};

TEST(FatalError, AWorkerThreadsFatalErrorEndsOnlyThatThreadWithOneRecord) {
    auto created = quorvell::ui::MainWindow::create();
    ASSERT_TRUE(created.has_value());
    auto window = std::move(created).value();

    LogCapture log;
    std::atomic<bool> released{false};
    int raised_at = 0;
    quorvell::fatal_error_handler::spawn_detached([&] {
        SetsFlagWhenDestroyed owned{&released};
        // Holds the line of the raise_fatal call just below, because the record ends with "at
        // file:line". The lambda writes it by reference before the test reads the log.
        raised_at = __LINE__ + 1;
        kelto_core::raise_fatal("Failed to update USB: Timeout");
    });
    // Both conditions are needed: the flag only shows the worker is done, not that its record has
    // reached the capture.
    ASSERT_TRUE(eventually([&] { return released.load() && !log.lines().empty(); }, 5s));

    auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u) << "the record and its backtrace";
    EXPECT_EQ(lines[0],
              "ERROR [quorvell::fatal_error] thread '<unnamed>' stopped on a fatal error: "
              "Failed to update USB: Timeout, at tests/app/fatal_error_test:" +
                  std::to_string(raised_at));
    // Searching from position 1 skips the record's own "ERROR" at position 0, so any further match
    // is a second record.
    EXPECT_EQ(log.text().find("ERROR", 1), std::string::npos) << "exactly one record";

    // The process and the window go on.
    window->set_status_text("still here");
    EXPECT_EQ(window->status_text(), "still here");
}

TEST(FatalError, NothingIsWrittenBeforeTheLoggerRuns) {
    // The worker's fatal error must not start the logger by itself, so log::started() is expected
    // to stay false.
    kelto_core::log::route_to({});
    std::atomic<bool> done{false};
    quorvell::fatal_error_handler::spawn_detached([&] {
        SetsFlagWhenDestroyed owned{&done};
        kelto_core::raise_fatal("too early");
    });
    ASSERT_TRUE(eventually([&] { return done.load(); }, 5s));
    EXPECT_FALSE(kelto_core::log::started());
}

TEST(FatalError, TheRecordNamesANamedThread) {
    LogCapture log;
    std::thread([] {
        quorvell::fatal_error_handler::name_this_thread("main");
        quorvell::fatal_error_handler::run_guarded([] { kelto_core::raise_fatal("boom"); });
    }).join();
    ASSERT_FALSE(log.lines().empty());
    // rfind(prefix, 0) == 0 means the line begins with the prefix. The name comes from
    // name_this_thread, and the location after "at " is not checked.
    EXPECT_EQ(log.lines()[0].rfind("ERROR [quorvell::fatal_error] thread 'main' stopped on a fatal error: boom, at ", 0), 0u);
}

}  // namespace
