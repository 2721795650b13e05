#pragma once

namespace quorvell {

// Writes the GUI toolkit's own messages to the log, each under its category
// as module path (e.g. "qt.qpa.xcb"), so the log tells why the toolkit
// failed. A fatal message, after which the toolkit would abort the process,
// ends the program as a fatal error of the thread that raised it: the record,
// then exit status 101. So does the X back end's warning that its connection
// to the X server broke, after which it would end the process itself: that is
// the failure of the window's event loop, a fatal error of the main thread.
// Install once the logger runs, before the window is created.
void log_toolkit_messages();

}  // namespace quorvell
