#pragma once

// The real updater window, created and shown on the offscreen platform, with
// its elements found by name.

#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "main_window.hpp"

namespace quorvell::testing {

struct ShownMainWindow {
    std::shared_ptr<ui::MainWindow> window;

    ShownMainWindow() {
        auto created = ui::MainWindow::create();
        if (!created) {
            ADD_FAILURE() << created.error().diagnostic();
            return;
        }
        window = std::move(created).value();
        quick()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(quick()));
    }

    QQuickWindow* quick() const { return window->quick_window(); }

    QQuickItem* item(const char* name) const {
        auto* found = quick()->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (found == nullptr) ADD_FAILURE() << "no element named " << name;
        return found;
    }

    // A left click at the centre of the element, as the user would make it.
    void click(const char* name) const {
        QQuickItem* target = item(name);
        if (target == nullptr) return;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(quick(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
};

}  // namespace quorvell::testing
