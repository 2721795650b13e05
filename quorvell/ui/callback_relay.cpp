/*
 * Wires the window's four QML click signals to the relay's slots, each of which runs whatever
 * handler the application last stored.
 */
#include "callback_relay.hpp"

namespace quorvell::ui {

CallbackRelay::CallbackRelay(QObject* window) {
    // String-based connections are matched at run time, so a signal the QML window lacks makes the
    // connection fail with only a warning.
    connect(window, SIGNAL(startClicked()), this, SLOT(startClicked()));
    connect(window, SIGNAL(exitClicked()), this, SLOT(exitClicked()));
    connect(window, SIGNAL(websiteClicked()), this, SLOT(websiteClicked()));
    connect(window, SIGNAL(releaseNotesClicked()), this, SLOT(releaseNotesClicked()));
}

}  // namespace quorvell::ui
