#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "main_window.hpp"

namespace quorvell {

// A number for the calling thread, unique for the life of the process.
std::uint64_t current_thread_id();

// The application's weak handle to the one window: it yields the window only
// on the UI thread (the thread that made the handle) and only while the window
// exists. Copies may be made and released on any thread.
class UiHandle {
public:
    explicit UiHandle(const std::shared_ptr<ui::MainWindow>& window)
        : ui_thread_(current_thread_id()), window_(window) {}

    std::shared_ptr<ui::MainWindow> resolve() const {
        if (current_thread_id() != ui_thread_) return nullptr;
        return window_.lock();
    }

    std::uint64_t ui_thread() const { return ui_thread_; }

    // The library's progress reports, each posted to the window (ui_bridge.cpp).
    void set_progress(float fraction) const;
    void set_status(std::string text) const;
    void set_busy(bool busy) const;

private:
    std::uint64_t ui_thread_;
    std::weak_ptr<ui::MainWindow> window_;
};

}  // namespace quorvell
