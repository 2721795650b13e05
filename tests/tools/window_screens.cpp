// Renders each screen of the updater window in a real window and writes one
// PNG per screen into the folder given on the command line, so a person can
// look at them. Run it on a display, or headless: xvfb-run -a window_screens DIR
// With --dark the system palette is made dark first, as a dark scheme would.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "main_window.hpp"

namespace {

using quorvell::ui::MainWindow;
using quorvell::ui::UpdateState;

constexpr const char* CONNECTION_ERROR_TEXT =
    "Error connecting to Korvanta 6.\nPlease ensure it is connected\nto the computer with a USB "
    "cable.\n\nTurn the synth off and on again,\ndetach the USB cable and attach it again\nthen "
    "try running the update again.";

struct Screen {
    const char* name;
    std::function<void(MainWindow&)> set_up;
};

void ready(MainWindow& w) {
    w.set_current_version("V1.4");
    w.set_new_version("V1.5");
}

const std::vector<Screen> SCREENS = {
    {"connecting", [](MainWindow&) {}},
    {"ready", ready},
    {"updating",
     [](MainWindow& w) {
         ready(w);
         w.set_state(UpdateState::Updating);
         w.set_stage(2);
         w.set_status_text("Programming...");
         w.set_progress(0.4f);
     }},
    {"error",
     [](MainWindow& w) {
         ready(w);
         w.set_error_text(CONNECTION_ERROR_TEXT);
         w.set_state(UpdateState::Error);
     }},
    {"done",
     [](MainWindow& w) {
         ready(w);
         w.set_state(UpdateState::Done);
     }},
    {"help",
     [](MainWindow& w) {
         ready(w);
         QQuickItem* help = w.quick_window()->findChild<QQuickItem*>("help-button");
         const QPointF centre = help->mapToScene(QPointF(help->width() / 2, help->height() / 2));
         QTest::mouseClick(w.quick_window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
     }},
};

// Roughly what a desktop in dark mode hands its programs.
QPalette dark_palette() {
    QPalette palette(QColor("#353535"), QColor("#2a2a2a"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Base, QColor("#1e1e1e"));
    return palette;
}

}  // namespace

int main(int argc, char** argv) {
    const bool dark = argc == 3 && std::string(argv[2]) == "--dark";
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [--dark]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    for (const Screen& screen : SCREENS) {
        auto created = MainWindow::create();
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().diagnostic().c_str());
            return 1;
        }
        std::shared_ptr<MainWindow> window = std::move(created).value();
        if (dark) QGuiApplication::setPalette(dark_palette());
        // Mid-way through the suffix cycle, so the connecting text shows ". ".
        window->set_animation_clock([] { return std::uint64_t{750}; });

        QQuickWindow* quick = window->quick_window();
        quick->show();
        if (!QTest::qWaitForWindowExposed(quick)) {
            std::fprintf(stderr, "the window for %s was not shown\n", screen.name);
            return 1;
        }
        screen.set_up(*window);
        QTest::qWait(200);  // let the first frames settle
        const QString path = QDir(folder).filePath(QString::fromLatin1(screen.name) + ".png");
        if (!quick->grabWindow().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
