#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include <kelto_core/log.hpp>

namespace quorvell::test {

// Keeps every record written while it lives, each as its log line without the
// line feed ("DEBUG [quorvell] Opening MIDI connection"). Safe to read while
// other threads log.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { kelto_core::log::route_to({sink_}); }
    ~LogCapture() { kelto_core::log::route_to({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const { return sink_->lines(); }

    bool contains(std::string_view line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // The lines whose module is `module`, in order.
    std::vector<std::string> lines_of(std::string_view module) const {
        std::string tag = "[" + std::string(module) + "] ";
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.find(tag) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> lines() {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t text;
            formatter_->format(msg, text);
            std::string line(text.data(), text.size());
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines_.push_back(std::move(line));
        }
        void flush_() override {}

    private:
        std::vector<std::string> lines_;
    };

    std::shared_ptr<Sink> sink_;
};

}  // namespace quorvell::test
