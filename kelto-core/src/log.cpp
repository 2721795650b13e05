/*
 * Keeps one process-wide registry of sinks and named loggers, guarded by a mutex. route_to
 * installs the sinks, gives each one a formatter, and drops every cached logger. logger builds a
 * logger for a module name on its first request, bound to the sinks current at that time, and
 * returns the cached one after that. started tells whether any sinks are installed.
 */
#include "kelto_core/log.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/pattern_formatter.h>

namespace kelto_core::log {
namespace {

// spdlog's own level names are lower case and fixed in the compiled library.
class UpperCaseLevel final : public spdlog::custom_flag_formatter {
public:
    // Fills the custom '*' flag with the level's upper-case name.
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies formatters through clone. The flag holds no state, so a new instance is
    // enough.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperCaseLevel>();
    }

private:
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace: return "TRACE";
            case spdlog::level::debug: return "DEBUG";
            case spdlog::level::info: return "INFO";
            case spdlog::level::warn: return "WARN";
            case spdlog::level::err: return "ERROR";
            // Critical prints the same as err. Any other level, off included, prints OFF.
            case spdlog::level::critical: return "ERROR";
            default: return "OFF";
        }
    }
};

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    // Atomic, so started() can read it without taking the mutex.
    std::atomic<bool> started{false};
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: detached threads log until the process ends
    return *r;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(
        spdlog::pattern_time_type::local, std::string("\n"));
    // Example: an info record "ready" from the logger "midi" prints as "INFO [midi] ready",
    // followed by a newline.
    formatter->add_flag<UpperCaseLevel>('*').set_pattern("%* [%n] %v");
    return formatter;
}

void route_to(std::vector<spdlog::sink_ptr> sinks) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& sink : sinks) {
        sink->set_formatter(make_line_formatter());
        sink->set_level(spdlog::level::trace);
    }
    r.sinks = std::move(sinks);
    // A cached logger keeps the sinks it was built with. Clearing the cache makes the next
    // logger() call build one on the new sinks. Loggers already handed out still write to the old
    // sinks.
    r.loggers.clear();
    // An empty sink list leaves started() false.
    r.started = !r.sinks.empty();
}

bool started() { return registry().started; }

std::shared_ptr<spdlog::logger> logger(std::string_view module) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::string name(module);
    auto found = r.loggers.find(name);
    if (found != r.loggers.end()) return found->second;
    // Before any route_to call, the sink list is empty, so the logger created here writes nowhere.
    // It stays cached until route_to clears the cache.
    auto created = std::make_shared<spdlog::logger>(name, r.sinks.begin(), r.sinks.end());
    created->set_level(spdlog::level::trace);
    created->flush_on(spdlog::level::trace);  // every record reaches the file before the call returns
    r.loggers.emplace(std::move(name), created);
    return created;
}

}  // namespace kelto_core::log
