// Renders each screen of the updater window in a real window and writes one
// PNG per screen into the folder given on the command line, so a person can
// look at them. Run it on a display, or headless: xvfb-run -a window_screens DIR
// With --dark the system palette is made dark first, as a dark scheme would.

#include <cstdio>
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
#include "support/window_views.hpp"

namespace {

using quorvell::ui::MainWindow;
namespace views = quorvell::testing::views;

const std::vector<views::View> SCREENS = {
    {"connecting", views::connecting},
    {"ready", views::ready},
    {"updating", views::updating_at_40_percent},
    {"error", views::error},
    {"done", views::done},
    {"help",
     [](MainWindow& w) {
         views::ready(w);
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

    for (const views::View& screen : SCREENS) {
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
