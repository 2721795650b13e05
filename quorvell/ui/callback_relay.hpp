#pragma once

#include <functional>

#include <QObject>

namespace quorvell::ui {

// Carries the window's four QML signals to the application's handlers. Each
// callback holds at most one handler; a raise without one does nothing.
class CallbackRelay : public QObject {
    Q_OBJECT
public:
    explicit CallbackRelay(QObject* window);

    std::function<void()> start;
    std::function<void()> exit;
    std::function<void()> website;
    std::function<void()> release_notes;

    // Runs a copy, so a handler that replaces itself does not destroy the
    // closure it is running in.
    static void raise(const std::function<void()>& handler) {
        if (auto copy = handler) copy();
    }

public slots:
    void startClicked() { raise(start); }
    void exitClicked() { raise(exit); }
    void websiteClicked() { raise(website); }
    void releaseNotesClicked() { raise(release_notes); }
};

}  // namespace quorvell::ui
