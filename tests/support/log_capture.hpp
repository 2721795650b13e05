#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include <kelto_core/log.hpp>

namespace quorvell::test {

// Collects every record written while it exists, as "LEVEL [module] message".
class LogCapture {
public:
    LogCapture() { kelto_core::log::route_to({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}); }
    ~LogCapture() { kelto_core::log::route_to({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    std::ostringstream out_;
};

}  // namespace quorvell::test
