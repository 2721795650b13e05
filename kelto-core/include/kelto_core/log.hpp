#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace kelto_core::log {

// Module paths: every record names the module that wrote it.
inline constexpr std::string_view FIRMWARE_UPDATE = "kelto_core::firmware_update";
inline constexpr std::string_view MIDI_CONNECTION = "kelto_core::midi_connection";
inline constexpr std::string_view SERIAL_CONNECTION = "kelto_core::serial_connection";

// The line format of every record: "LEVEL [module] message", no time stamp.
std::unique_ptr<spdlog::formatter> make_line_formatter();

// Routes the records of every module, at every level, to `sinks`, each record
// flushed before the logging call returns. Until this is called records go
// nowhere. Calling it again replaces the sinks (tests do that).
void route_to(std::vector<spdlog::sink_ptr> sinks);

// True once records reach a sink.
bool started();

// The logger of one module.
std::shared_ptr<spdlog::logger> logger(std::string_view module);

template <class... Args>
void trace(std::string_view module, spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger(module)->trace(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view module, spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger(module)->debug(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view module, spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger(module)->info(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view module, spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger(module)->error(fmt, std::forward<Args>(args)...);
}

}  // namespace kelto_core::log
