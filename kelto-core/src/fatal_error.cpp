/*
 * Raises fatal errors that carry their own context. The thrown FatalError holds the message, the
 * calling source file as a project-relative path without its extension, the line, and a backtrace
 * taken at the moment of the throw.
 */
#include "kelto_core/fatal_error.hpp"

#include <sstream>
#include <string_view>

#include <boost/stacktrace.hpp>

namespace kelto_core {

std::string current_backtrace() {
    std::ostringstream out;
    out << boost::stacktrace::stacktrace();
    // The rendered trace ends in newlines, and they are trimmed so the text embeds cleanly.
    std::string text = out.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string project_relative_stem(const char* source_path) {
    std::string_view path(source_path);
    constexpr std::string_view root = KELTO_SOURCE_ROOT;
    // Example: with a root of "/src/kelto/", the path "/src/kelto/core/log.cpp" loses the root to
    // give "core/log.cpp", and then its extension to give "core/log".
    if (path.substr(0, root.size()) == root) path.remove_prefix(root.size());
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot only counts as an extension when it comes after the last slash, so "a.b/c" stays
    // whole.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        path = path.substr(0, dot);
    return std::string(path);
}

void raise_fatal(std::string message, std::source_location where) {
    throw FatalError(std::move(message), project_relative_stem(where.file_name()), where.line(),
                     current_backtrace());
}

}  // namespace kelto_core
