/*
 * Tests the bridge calls that worker threads use to change the window through a UiHandle:
 * set_status, set_progress, set_stage, show_error, set_done and post_to_window. Each test uses the
 * WindowTest fixture's window and handle. run_worker runs its code on another thread, and the
 * checks that follow read the window, so they rely on the closures posted from that thread having
 * run by then. The tests cover posting order, which properties each call writes and logs, closures
 * that cannot reach a window, and posts after the event loop has ended.
 */
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <kelto_core/progress_reporter.hpp>

#include "support/log_capture.hpp"
#include "support/window_fixture.hpp"
#include "ui_bridge.hpp"

namespace {

using namespace quorvell;
using quorvell::testing::LogCapture;
using quorvell::testing::WindowTest;

using BridgeTest = WindowTest;

TEST_F(BridgeTest, PostsFromOneThreadReachTheWindowInPostingOrder) {
    // After each post, a probe from the same thread reads what the window shows.
    std::vector<std::pair<std::string, float>> seen;
    const UiHandle& ui = *handle;
    auto* w = window.get();
    // After each pair of writes the worker queues a probe. Because one thread's posts run in
    // posting order, seen[i] holds the window's state right after the i-th pair.
    run_worker([&] {
        for (int i = 0; i < 200; ++i) {
            set_status(ui, "status " + std::to_string(i));
            // For example, i = 0 gives -0.5 and i = 199 gives 1.49. The test expects both to be
            // stored unclamped.
            set_progress(ui, i / 100.0f - 0.5f);  // below 0 and above 1 too: written as they come
            (void)ui::post_to_ui([&, w] { seen.emplace_back(w->status_text(), w->progress()); });
        }
    });
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i].first, "status " + std::to_string(i));
        EXPECT_FLOAT_EQ(seen[i].second, i / 100.0f - 0.5f);
    }
}

TEST_F(BridgeTest, EachOperationWritesItsPropertiesAndOnlyStageAndStatusAreLogged) {
    LogCapture log;
    const UiHandle& ui = *handle;
    run_worker([&] {
        set_stage(ui, 3);
        // The library's call sets the status to "Connecting...", and that status is logged.
        // stage_count is expected to read 4 even though the test only sets stage 3.
        kelto_core::report_connecting(ui);  // the library's view of the same handle
        set_progress(ui, 0.25f);
        set_busy(ui, false);
    });
    EXPECT_EQ(window->stage(), 3);
    EXPECT_EQ(window->stage_count(), 4);
    EXPECT_EQ(window->status_text(), "Connecting...");
    EXPECT_FLOAT_EQ(window->progress(), 0.25f);
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"DEBUG [quorvell] Setting stage to optional(3)/4",
                                                     "DEBUG [quorvell] Setting status to Connecting..."}));

    run_worker([&] { show_error(ui, "Error connecting to Korvanta 6."); });
    EXPECT_EQ(window->error_text(), "Error connecting to Korvanta 6.");
    EXPECT_EQ(window->state(), ui::UpdateState::Error);

    run_worker([&] { set_done(ui); });
    EXPECT_EQ(window->state(), ui::UpdateState::Done);
}

TEST_F(BridgeTest, AClosureThatCannotReachTheWindowWritesNothingAndReleasesWhatItCarries) {
    // A handle made on another thread yields no window on the UI thread.
    std::optional<UiHandle> foreign;
    // The handle is built on another thread, and both of the worker's writes through it are
    // expected to leave the window unchanged.
    std::thread([&] { foreign.emplace(window); }).join();

    auto payload = std::make_shared<int>();
    bool wrote = false;
    run_worker([&] {
        // The closure holds a copy of payload. Later, a use count of 1 shows that every closure
        // carrying it was destroyed.
        post_to_window(*foreign, [&wrote, payload](ui::MainWindow&) { wrote = true; });
        set_status(*foreign, "Erasing...");
    });
    EXPECT_FALSE(wrote);
    EXPECT_EQ(window->status_text(), "");

    // The window goes while the closure waits in the queue.
    std::weak_ptr<ui::MainWindow> gone = window;
    std::thread([&] {
        post_to_window(*handle, [&wrote, payload](ui::MainWindow&) { wrote = true; });
    }).join();
    // The window is destroyed while the closure is still queued. The empty run_worker then lets
    // the queue drain, and the closure must neither run nor keep payload alive.
    window.reset();
    ASSERT_TRUE(gone.expired());
    run_worker([] {});
    EXPECT_FALSE(wrote);
    EXPECT_EQ(payload.use_count(), 1);
}

TEST_F(BridgeTest, APostAfterTheEventLoopHasEndedIsAFatalErrorOfThePosterAndChangesNothing) {
    auto* w = window.get();
    // The close is queued before run, so the loop runs it and run returns instead of waiting for a
    // user.
    ASSERT_TRUE(ui::post_to_ui([w] { w->quick_window()->close(); }));
    ASSERT_TRUE(ui::MainWindow::run(window));  // returns once the window is closed

    LogCapture log;
    bool went_on = false;
    std::thread([&] {
        // run_guarded catches the fatal error from the refused post. went_on stays false because
        // the thread stops at set_status.
        fatal_error_handler::run_guarded([&] {
            set_status(*handle, "Erasing...");
            went_on = true;
        });
    }).join();
    // Runs anything that was queued despite the refusal. The empty status afterwards shows that
    // nothing was queued.
    QCoreApplication::processEvents();

    EXPECT_FALSE(went_on);
    EXPECT_EQ(window->status_text(), "");
    auto records = log.lines_of(fatal_error_handler::MODULE);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("Failed to post to the window: no UI event loop can take the closure"),
              std::string::npos)
        << records[0];
}

}  // namespace
