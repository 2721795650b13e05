// The real window in its updating view, for a screen reader to look at from
// another process:
//
//   updating_window_child busy|FRACTION
//
// "busy" shows the indeterminate bar, a fraction from 0 to 1 the bar filled
// that far. Runs until it is killed.

#include <cstdio>
#include <string>

#include "main_window.hpp"

int main(int argc, char** argv) {
    using quorvell::ui::MainWindow;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s busy|FRACTION\n", argv[0]);
        return 2;
    }
    auto created = MainWindow::create();
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().diagnostic().c_str());
        return 1;
    }
    std::shared_ptr<MainWindow> window = std::move(created).value();
    window->set_current_version("V1.4");
    window->set_new_version("V1.5");
    window->set_state(quorvell::ui::UpdateState::Updating);
    window->set_stage(2);
    const std::string bar = argv[1];
    if (bar == "busy") {
        window->set_status_text("Connecting...");
        window->set_busy(true);
    } else {
        window->set_status_text("Programming...");
        window->set_progress(std::stof(bar));
    }
    return MainWindow::run(window) ? 0 : 1;
}
