#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <kelto_core/result.hpp>

class QQuickWindow;
class QObject;

namespace quorvell::ui {

enum class UpdateState : std::uint8_t { Ready = 0, Updating = 1, Error = 2, Done = 3 };

// A failure of the GUI toolkit: its diagnostic text.
struct PlatformError {
    std::string message;
    const std::string& diagnostic() const { return message; }
};

// The updater's one window. Created, run, read, written and destroyed on the
// UI thread only; other threads reach it through posted closures.
class MainWindow {
public:
    using Handler = std::function<void()>;

    // Starts the toolkit if needed and creates the (hidden) window.
    static kelto_core::Expected<std::shared_ptr<MainWindow>, PlatformError> create();

    // Shows the window, runs the event loop until the user closes it, hides it.
    static kelto_core::Status<PlatformError> run(const std::shared_ptr<MainWindow>& window);

    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    UpdateState state() const;
    void set_state(UpdateState state);
    bool connecting() const;
    bool help_shown() const;
    std::string current_version() const;
    void set_current_version(const std::string& text);
    std::string new_version() const;
    void set_new_version(const std::string& text);
    std::int32_t stage() const;
    void set_stage(std::int32_t stage);
    std::int32_t stage_count() const;
    void set_stage_count(std::int32_t count);
    std::string status_text() const;
    void set_status_text(const std::string& text);
    std::string error_text() const;
    void set_error_text(const std::string& text);
    float progress() const;
    void set_progress(float fraction);
    bool busy() const;
    void set_busy(bool busy);

    // One handler per callback; installing replaces (and destroys) the previous one.
    void on_start_clicked(Handler handler);
    void on_exit_clicked(Handler handler);
    void on_website_clicked(Handler handler);
    void on_release_notes_clicked(Handler handler);

    // What the buttons' click forwarding does: run the handler, if there is one.
    void raise_start_clicked();
    void raise_exit_clicked();
    void raise_website_clicked();
    void raise_release_notes_clicked();

    // Where the window's animations read the time, in milliseconds from any
    // fixed start; read at once and on every animation frame. The default is
    // a steady clock started with the window. Tests fix it.
    void set_animation_clock(std::function<std::uint64_t()> milliseconds);

    // The toolkit's window, for tests and screenshots.
    QQuickWindow* quick_window() const;

private:
    struct Impl;
    explicit MainWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvell::ui
