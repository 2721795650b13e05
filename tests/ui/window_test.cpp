#include <gtest/gtest.h>

#include "support/shown_main_window.hpp"

namespace {

using quorvell::testing::ShownMainWindow;

TEST(Window, Smoke) {
    ShownMainWindow w;
    ASSERT_TRUE(w.window);
    QQuickItem* start = w.item("start-button");
    ASSERT_NE(start, nullptr);
    qDebug() << start->mapToScene({0, 0}) << start->width() << start->height();
}

}  // namespace
