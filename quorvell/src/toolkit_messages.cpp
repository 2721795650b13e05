#include "toolkit_messages.hpp"

#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include <QtGlobal>
#include <QString>

#include <kelto_core/fatal_error.hpp>
#include <kelto_core/log.hpp>

#include "fatal_error_handler.hpp"

namespace quorvell {
namespace {

// Messages the toolkit writes without a category of their own.
constexpr std::string_view UNCATEGORISED_MODULE = "qt";

void on_toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string_view category = context.category != nullptr ? context.category : "default";
    const auto log = kelto_core::log::logger(category == "default" ? UNCATEGORISED_MODULE : category);
    // Some end in a line break of their own; the record adds one.
    const std::string message = text.trimmed().toStdString();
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
    const auto where = std::source_location::current();
    fatal_error_handler::write_record(kelto_core::FatalError(
        "The GUI toolkit failed: " + message, kelto_core::project_relative_stem(where.file_name()),
        where.line(), kelto_core::current_backtrace()));
    std::_Exit(101);
}

}  // namespace

void log_toolkit_messages() { qInstallMessageHandler(on_toolkit_message); }

}  // namespace quorvell
