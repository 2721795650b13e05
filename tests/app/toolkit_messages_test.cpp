// The GUI toolkit's own messages, as the program's handler takes them.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <QtGlobal>

#include <kelto_core/log.hpp>

#include "fatal_error_handler.hpp"
#include "support/log_capture.hpp"
#include "toolkit_messages.hpp"

namespace {

using quorvell::testing::LogCapture;

// Run as a death test's child, on a main thread named as the program's is:
// the log goes to standard error, where the test reads it. Ends with status
// 0 when the program would go on.
void give_the_toolkits_message(const std::function<void()>& message) {
    quorvell::fatal_error_handler::name_this_thread("main");
    kelto_core::log::route_to({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    quorvell::log_toolkit_messages();
    message();
    std::_Exit(0);
}

// The X back end's warning that its connection to the X server broke comes
// from its event processing on the main thread, or from a failed Xlib call
// on whichever thread made it. Either way the record names the main thread,
// whose window has lost its display, and carries the toolkit's words.
TEST(ToolkitMessages, ABrokenXConnectionIsAFatalErrorOfTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> message;
        const char* record;
    };
    const Case cases[] = {
        {"noticed while processing events",
         [] { qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1); },
         "ERROR \\[quorvell::fatal_error\\] thread 'main' stopped on a fatal error: The window lost its "
         "display: The X11 connection broke \\(error 1\\)\\. Did the X11 server die\\?, at "
         "quorvell/src/toolkit_messages:[0-9]+\n 0# "},
        {"noticed by an Xlib call on another thread",
         [] { std::thread([] { qWarning("The X11 connection broke: %s (code %d)", "I/O error", 1); }).join(); },
         "ERROR \\[quorvell::fatal_error\\] thread 'main' stopped on a fatal error: The window lost its "
         "display: The X11 connection broke: I/O error \\(code 1\\), at quorvell/src/toolkit_messages:[0-9]+\n 0# "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(give_the_toolkits_message(c.message), ::testing::ExitedWithCode(101), c.record);
    }
}

// Such as the error the X server sends back for a request about a window
// that is already gone: the program goes on.
TEST(ToolkitMessages, OtherWarningsOfTheXBackEndStayWarnings) {
    LogCapture log;
    quorvell::log_toolkit_messages();
    qWarning("QXcbConnection: XCB error: 3 (BadWindow), sequence: 812, resource id: 4194317, "
             "major code: 18 (ChangeProperty), minor code: 0");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN [qt] QXcbConnection: XCB error: 3 (BadWindow), sequence: "
                                                    "812, resource id: 4194317, major code: 18 (ChangeProperty), "
                                                    "minor code: 0"});
}

}  // namespace
