#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "fatal_error_handler.hpp"
#include "main_window.hpp"
#include "support/event_pump.hpp"
#include "ui_handle.hpp"
#include "ui_thread.hpp"

namespace quorvell::testing {

// A real window (offscreen under QT_QPA_PLATFORM=offscreen), made on the test's
// thread, which is therefore the UI thread, with the handle a worker gets.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = ui::MainWindow::create();
        ASSERT_TRUE(created) << created.error().diagnostic();
        window = std::move(created).value();
        handle.emplace(window);
    }

    // Runs every closure already posted, and whatever they post in turn,
    // until `done` holds. False when it does not within `limit` (a hang guard,
    // not a measure of speed).
    static bool pump_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return pump_events_until(done, limit);
    }

    // Runs `body` on a worker thread as the program runs its workers (a fatal
    // error ends only the worker), then lets the UI thread run everything the
    // worker posted. Posts from one thread run in order, so once the worker's
    // last post has run, all of its earlier ones have.
    static void run_worker(std::function<void()> body) {
        std::atomic<bool> drained = false;
        std::thread worker([&] {
            fatal_error_handler::run_guarded(body);
            (void)ui::post_to_ui([&drained] { drained = true; });
        });
        bool finished = pump_until([&] { return drained.load(); });
        worker.join();
        ASSERT_TRUE(finished) << "the worker's posts never ran";
    }

    std::shared_ptr<ui::MainWindow> window;
    std::optional<UiHandle> handle;
};

}  // namespace quorvell::testing
