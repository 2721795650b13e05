/*
 * Writes fatal errors to the log with the thread's name, the source place and a backtrace. A
 * terminate handler catches what escapes anywhere, run_guarded catches what escapes one thread
 * body, and spawn_detached starts its workers inside run_guarded. Each thread's name is kept in
 * thread-local storage, so a record names the thread that writes it unless the caller passes
 * another name. Records reach the log only once the logger has started.
 */
#include "fatal_error_handler.hpp"

#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <kelto_core/log.hpp>

namespace quorvell::fatal_error_handler {
namespace {

// Empty until name_this_thread runs on this thread, so records from such a thread say <unnamed>.
thread_local std::optional<std::string> thread_name;

// An exception nobody expected (outside a guarded body, e.g. on a thread of a
// platform service): write what is known, then end as the runtime would.
[[noreturn]] void on_terminate() {
    std::string message = "terminated";
    // Rethrowing recovers the active exception's type. A FatalError keeps its own place and
    // backtrace, while any other exception gets a backtrace taken here.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const kelto_core::FatalError& e) {
            write_record(e);
            std::abort();
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "unknown exception";
        }
    }
    write_record(kelto_core::FatalError(message, "<unknown>", 0, kelto_core::current_backtrace()));
    std::abort();
}

}  // namespace

void install() { std::set_terminate(on_terminate); }

void name_this_thread(std::string name) { thread_name = std::move(name); }

void write_record(const kelto_core::FatalError& error) {
    write_record(error, thread_name ? std::string_view(*thread_name) : std::string_view("<unnamed>"));
}

void write_record(const kelto_core::FatalError& error, std::string_view thread) {
    if (!kelto_core::log::started()) return;
    kelto_core::log::error(MODULE, "thread '{}' stopped on a fatal error: {}, at {}:{}\n{}", thread,
                           error.message(), error.source_file(), error.line(), error.backtrace());
}

void run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const kelto_core::FatalError& e) {
        write_record(e);
    } catch (const std::exception& e) {
        write_record(kelto_core::FatalError(e.what(), "<unknown>", 0, kelto_core::current_backtrace()));
    }
}

void spawn_detached(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)]() mutable {
            run_guarded(body);
            // Releases whatever the body captured while still on the worker thread, after the
            // guarded run.
            body = nullptr;
        }).detach();
    } catch (const std::system_error& e) {
        kelto_core::raise_fatal(std::string("Failed to start a thread: ") + e.what());
    }
}

}  // namespace quorvell::fatal_error_handler
