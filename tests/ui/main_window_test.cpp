/*
 * Tests the window object by itself, without a shown scene. Each test builds a fresh window
 * through make_window, which turns a failed create() into a test failure and a null pointer, so
 * ASSERT_TRUE ends that test. The tests cover the starting property values and that connecting
 * follows whether a current version is set. They also cover the fixed 400 by 300 size, and how
 * click handlers are installed, replaced and reached from QML signals. run() is exercised by
 * closing the window from a timer, and the last test checks that dropping the returned shared_ptr
 * destroys the window.
 */
#include <memory>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include "main_window.hpp"

namespace {

using quorvell::ui::MainWindow;
using quorvell::ui::UpdateState;

std::shared_ptr<MainWindow> make_window() {
    auto created = MainWindow::create();
    if (!created) ADD_FAILURE() << created.error().diagnostic();
    // Moving out of the result hands the window's shared_ptr to the caller; on failure nullptr
    // lets the caller's ASSERT_TRUE stop the test instead of dereferencing.
    return created ? std::move(created).value() : nullptr;
}

TEST(MainWindow, StartsReadyConnectingAndEmpty) {
    auto window = make_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->state(), UpdateState::Ready);
    EXPECT_TRUE(window->connecting());
    EXPECT_FALSE(window->help_shown());
    EXPECT_EQ(window->stage(), 1);
    EXPECT_EQ(window->stage_count(), 4);
    EXPECT_EQ(window->current_version(), "");
    EXPECT_EQ(window->new_version(), "");
    EXPECT_EQ(window->status_text(), "");
    EXPECT_EQ(window->error_text(), "");
    EXPECT_EQ(window->progress(), 0.0f);
    EXPECT_FALSE(window->busy());
    EXPECT_FALSE(window->quick_window()->isVisible());
    EXPECT_EQ(window->quick_window()->title(), "Korvanta 6 Firmware Update");
}

TEST(MainWindow, ConnectingFollowsCurrentVersion) {
    auto window = make_window();
    ASSERT_TRUE(window);
    window->set_current_version("V1.4");
    EXPECT_FALSE(window->connecting());
    window->set_current_version("");
    EXPECT_TRUE(window->connecting());
}

TEST(MainWindow, SizeIsFixedAt400By300) {
    auto window = make_window();
    ASSERT_TRUE(window);
    QQuickWindow* w = window->quick_window();
    EXPECT_EQ(w->minimumSize(), QSize(400, 300));
    EXPECT_EQ(w->maximumSize(), QSize(400, 300));
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_FALSE(w->icon().isNull());
}

TEST(MainWindow, RaiseWithoutHandlerChangesNothing) {
    auto window = make_window();
    ASSERT_TRUE(window);
    window->raise_start_clicked();
    window->raise_exit_clicked();
    window->raise_website_clicked();
    window->raise_release_notes_clicked();
    EXPECT_EQ(window->state(), UpdateState::Ready);
    EXPECT_TRUE(window->connecting());
}

TEST(MainWindow, InstallingAHandlerReplacesAndDestroysThePreviousOne) {
    auto window = make_window();
    ASSERT_TRUE(window);
    int first_runs = 0, second_runs = 0;
    auto first_alive = std::make_shared<int>(0);
    std::weak_ptr<int> first_watch = first_alive;
    // The lambda holds the only shared_ptr to first_alive, so first_watch expires exactly when
    // this handler object is destroyed.
    window->on_start_clicked([&first_runs, keep = std::move(first_alive)] { ++first_runs; });
    window->raise_start_clicked();
    window->on_start_clicked([&second_runs] { ++second_runs; });
    EXPECT_TRUE(first_watch.expired()) << "the replaced handler is destroyed at once";
    window->raise_start_clicked();
    EXPECT_EQ(first_runs, 1);
    EXPECT_EQ(second_runs, 1);
}

TEST(MainWindow, QmlSignalsReachTheHandlers) {
    auto window = make_window();
    ASSERT_TRUE(window);
    int runs = 0;
    window->on_release_notes_clicked([&runs] { ++runs; });
    // Invoking the signal by name on the QQuickWindow goes through the meta-object system, as a
    // QML emit would, so this checks the signal is wired to the C++ handler.
    QMetaObject::invokeMethod(window->quick_window(), "releaseNotesClicked");
    EXPECT_EQ(runs, 1);
}

TEST(MainWindow, RunReturnsSuccessWhenTheUserClosesTheWindow) {
    auto window = make_window();
    ASSERT_TRUE(window);
    QQuickWindow* w = window->quick_window();
    // run() blocks in the event loop until the window closes, so the close is scheduled beforehand
    // on a 50 ms timer owned by the window; without it the test would not return.
    QTimer::singleShot(50, w, [w] { w->close(); });
    auto ran = MainWindow::run(window);
    EXPECT_TRUE(ran.has_value());
    EXPECT_FALSE(w->isVisible());
}

TEST(MainWindow, WeakHandleDiesWithTheWindow) {
    auto window = make_window();
    ASSERT_TRUE(window);
    std::weak_ptr<MainWindow> weak = window;
    EXPECT_TRUE(weak.lock());
    window.reset();
    EXPECT_FALSE(weak.lock());
}

}  // namespace
