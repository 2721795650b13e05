#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "kelto_core/log.hpp"

namespace quorvell::testing {

// Routes every log record to memory for the life of the object, in the
// program's own line format.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { kelto_core::log::route_to({sink_}); }
    ~LogCapture() { kelto_core::log::route_to({}); }

    std::string text() const { return sink_->text(); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    bool contains(std::string_view line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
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
        std::string text() {
            std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(msg, formatted);
            text_.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        std::string text_;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace quorvell::testing
