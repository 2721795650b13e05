#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

namespace quorvell::testing {

// Lets the UI thread run what has been posted to it until `done` holds; false
// when it does not within `limit` (a hang guard, not a measure of speed).
// `after_each` runs after every turn of the loop.
inline bool pump_events_until(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(30),
                              const std::function<void()>& after_each = {}) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (after_each) after_each();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quorvell::testing
