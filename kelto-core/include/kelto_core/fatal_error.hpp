#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace kelto_core {

// A failure the program does not expect and does not recover from. Raising one
// unwinds the raising thread, so everything it owns (open ports included) is
// released; the thread's outermost frame writes the record and lets the
// thread end. The backtrace is taken where the error is raised.
class FatalError : public std::exception {
public:
    FatalError(std::string message, std::string source_file, unsigned line, std::string backtrace)
        : message_(std::move(message)),
          source_file_(std::move(source_file)),
          line_(line),
          backtrace_(std::move(backtrace)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    // Relative to the project root, without extension, e.g. "quorvell/src/main".
    const std::string& source_file() const { return source_file_; }
    unsigned line() const { return line_; }
    const std::string& backtrace() const { return backtrace_; }

private:
    std::string message_;
    std::string source_file_;
    unsigned line_;
    std::string backtrace_;
};

[[noreturn]] void raise_fatal(std::string message,
                              std::source_location where = std::source_location::current());

// The backtrace of the calling thread, one frame per line.
std::string current_backtrace();

// "a/b/c.cpp" under the project root becomes "a/b/c".
std::string project_relative_stem(const char* source_path);

}  // namespace kelto_core
