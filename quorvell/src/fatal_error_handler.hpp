#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <kelto_core/fatal_error.hpp>

namespace quorvell::fatal_error_handler {

// Module path of the records this handler writes.
inline constexpr std::string_view MODULE = "quorvell::fatal_error";

// The name of the program's main thread, which is also its UI thread.
inline constexpr std::string_view MAIN_THREAD = "main";

// Installs the handler for the whole process: from now on every fatal error
// is written to the log (once the logger runs) with its backtrace.
void install();

// Names the calling thread in fatal-error records; unnamed threads are marked.
void name_this_thread(std::string name);

// Writes one error record: thread name, message, source file and line, then
// the backtrace on the lines below. Nothing is written before the logger runs.
void write_record(const kelto_core::FatalError& error);

// The same record for a fatal error of `thread` that the calling thread came
// upon on its behalf; the backtrace is the one `error` carries.
void write_record(const kelto_core::FatalError& error, std::string_view thread);

// Runs a thread's body; a fatal error ends only this thread: what the body
// owned is released as the error passes, and the record is written.
void run_guarded(const std::function<void()>& body);

// Starts a detached, unnamed worker thread running `body` guarded. A thread
// that cannot be started is a fatal error of the caller.
void spawn_detached(std::function<void()> body);

}  // namespace quorvell::fatal_error_handler
