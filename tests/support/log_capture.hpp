#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "kelto_core/log.hpp"

namespace quorvell::test {

// Routes every record into memory while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        kelto_core::log::route_to({sink_});
    }
    ~LogCapture() { kelto_core::log::route_to({}); }

    // The records so far, one line each, without line feeds.
    std::vector<std::string> lines() const {
        sink_->flush();
        std::vector<std::string> lines;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace quorvell::test
