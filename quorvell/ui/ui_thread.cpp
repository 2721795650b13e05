#include "ui_thread.hpp"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

namespace quorvell::ui {
namespace {

// Qt accepts a queued call after the loop has ended and then never runs it;
// this flag is how the bridge knows to refuse instead. The mutex makes "check
// and queue" one step against the loop's end.
std::mutex accepting_mutex;
bool accepting = false;

}  // namespace

void set_ui_loop_accepting(bool value) {
    std::lock_guard lock(accepting_mutex);
    accepting = value;
}

kelto_core::Status<PostRefused> post_to_ui(std::function<void()> closure) {
    std::lock_guard lock(accepting_mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!accepting || app == nullptr) return PostRefused{};
    QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection);
    return {};
}

}  // namespace quorvell::ui
