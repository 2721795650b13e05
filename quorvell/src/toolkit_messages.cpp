#include "toolkit_messages.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <QtGlobal>
#include <QString>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/log.hpp>

#include "fatal_error_handler.hpp"

namespace quorvell {
namespace {

// Messages the toolkit writes without a category of their own.
constexpr std::string_view UNCATEGORISED_MODULE = "qt";

// How the X back end begins the warning it gives when its connection to the
// X server breaks (the server ended, a remote session dropped), both where
// its event processing notices and where an Xlib call does. Right after it
// the back end ends the process itself with exit status 1, so this warning
// is in truth the window's failure. Matched by its own words at the start of
// a warning (or worse) in whatever category, so that no other message, and
// no mere mention of it, becomes fatal.
constexpr std::string_view DISPLAY_CONNECTION_BROKE = "The X11 connection broke";

bool tells_display_connection_broke(QtMsgType type, std::string_view message) {
    return (type == QtWarningMsg || type == QtCriticalMsg) && message.starts_with(DISPLAY_CONNECTION_BROKE);
}

// Writes the record and ends the process with 101 at once: no exit handlers
// and no static destructors, which would tear down what other threads still
// use. Only the first thread to get here does: the toolkit may report one
// failure from two of its threads at the same moment, and a second one must
// neither write a second record nor return into the toolkit, which would
// then exit with its own status. It waits to be ended with the process.
[[noreturn]] void end_program(const kelto_core::FatalError& error, std::optional<std::string_view> thread) {
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (thread) fatal_error_handler::write_record(error, *thread);
    else fatal_error_handler::write_record(error);
    std::_Exit(101);
}

kelto_core::FatalError fatal_error(std::string message,
                                   std::source_location where = std::source_location::current()) {
    return kelto_core::FatalError(std::move(message), kelto_core::project_relative_stem(where.file_name()),
                                  where.line(), kelto_core::current_backtrace());
}

void on_toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string_view category = context.category != nullptr ? context.category : "default";
    // Some end in a line break of their own; the record adds one.
    const std::string message = text.trimmed().toStdString();

    // The window lives on the main thread, so losing its display is that
    // thread's fatal error, whichever of the toolkit's threads noticed it
    // (Xlib reports on the thread whose call failed).
    if (tells_display_connection_broke(type, message))
        end_program(fatal_error("The window lost its display: " + message), fatal_error_handler::MAIN_THREAD);

    const auto log = kelto_core::log::logger(category == "default" ? UNCATEGORISED_MODULE : category);
    switch (type) {
    case QtDebugMsg: log->debug("{}", message); return;
    case QtInfoMsg: log->info("{}", message); return;
    case QtWarningMsg: log->warn("{}", message); return;
    case QtCriticalMsg: log->error("{}", message); return;
    case QtFatalMsg: break;
    }
    // The toolkit aborts as soon as this returns, and its fatal calls cannot
    // be unwound through, so the thread cannot end the usual way: write its
    // record here and end the program as a fatal error of the main thread
    // does (the one that meets this in practice: no display to start on).
    end_program(fatal_error("The GUI toolkit failed: " + message), std::nullopt);
}

}  // namespace

void log_toolkit_messages() { qInstallMessageHandler(on_toolkit_message); }

}  // namespace quorvell
