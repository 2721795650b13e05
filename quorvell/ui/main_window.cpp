#include "main_window.hpp"

#include <cstdlib>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QFile>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <kelto_core/fatal_error.hpp>

#include "animation_clock.hpp"
#include "callback_relay.hpp"
#include "element_accessibility.hpp"
#include "ui_thread.hpp"

namespace quorvell::ui {
namespace {

constexpr const char* WINDOW_QML = "qrc:/qt/qml/Quorvell/Ui/MainWindow.qml";
constexpr const char* ICON_RESOURCE = ":/qt/qml/Quorvell/Ui/images/logo.jpg";
// The toolkit's pause between an animation's frames where nothing else paces
// them, and the one we want.
constexpr const char* FRAME_PAUSE_VARIABLE = "QT_QPA_UPDATE_IDLE_TIME";
constexpr int FRAME_PAUSE_MS = 16;

// Qt ends the process when its platform plug-in cannot start; ask first where
// the answer is plain, so the caller gets an error it can report.
std::optional<PlatformError> platform_unavailable() {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    bool needs_display = platform.isEmpty() || platform.startsWith("xcb") ||
                         platform.startsWith("wayland");
    if (needs_display && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return PlatformError{"no display to open the window on"};
    return std::nullopt;
}

// The window's texts are sized for a font with the metrics of the Windows
// sans-serif faces. Linux desktops often default to DejaVu Sans, which is
// wider: the longest line of the connection-error text would then run past
// both window edges. Where a metric-compatible face is installed, use it.
void use_designed_font_metrics() {
    constexpr const char* METRIC_COMPATIBLE_SANS = "Liberation Sans";
    if (!QFontDatabase::hasFamily(QString::fromLatin1(METRIC_COMPATIBLE_SANS))) return;
    QFont font = QGuiApplication::font();
    font.setFamily(QString::fromLatin1(METRIC_COMPATIBLE_SANS));
    QGuiApplication::setFont(font);
}

kelto_core::Status<PlatformError> ensure_application() {
    if (QGuiApplication::instance() != nullptr) return {};
    if (auto error = platform_unavailable()) return *error;
    static int argc = 1;
    static char name[] = "korvanta6-firmware-update";
    static char* argv[] = {name, nullptr};
    QQuickStyle::setStyle("Basic");
    // Flat shapes and text in a small fixed window need no GPU. The GPU
    // renderer redraws the whole window every frame while the busy bar
    // slides, which on a machine without GPU drivers (a virtual machine, a
    // software rasteriser) costs more than a core; the software renderer
    // repaints only the bar's strip, for a few percent of one.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Without a window manager that paces frames (a bare X server, a remote
    // session) the toolkit asks for the next frame 5 ms after the last, so
    // the busy bar would be drawn some 200 times a second. One frame of a
    // 60 Hz display is smooth enough for a bar that takes 2 s to cross.
    // The toolkit reads this once, when it first schedules a frame.
    if (!qEnvironmentVariableIsSet(FRAME_PAUSE_VARIABLE))
        qputenv(FRAME_PAUSE_VARIABLE, QByteArray::number(FRAME_PAUSE_MS));
    // Lives as long as the process: detached workers may still post to it.
    auto* app = new QGuiApplication(argc, argv);
    use_designed_font_metrics();
    // The loop ends when the user closes the last window; from then on no
    // worker may queue anything the loop would never run.
    QObject::connect(app, &QGuiApplication::lastWindowClosed, [] { set_ui_loop_accepting(false); });
    return {};
}

}  // namespace

struct MainWindow::Impl {
    // Destroyed in reverse: the window before the engine that made it.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<CallbackRelay> relay;
};

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MainWindow::~MainWindow() {
    if (impl_->window) impl_->window->hide();
}

kelto_core::Expected<std::shared_ptr<MainWindow>, PlatformError> MainWindow::create() {
    if (auto started = ensure_application(); !started) return started.error();
    install_element_accessibility();

    auto impl = std::make_unique<Impl>();
    impl->engine = std::make_unique<QQmlEngine>();
    impl->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(impl->engine.get(), QUrl(QString::fromLatin1(WINDOW_QML)));
    QObject* root = component.create();
    if (root == nullptr) return PlatformError{component.errorString().toStdString()};
    impl->window.reset(qobject_cast<QQuickWindow*>(root));
    if (!impl->window) {
        delete root;
        return PlatformError{"the window description has no window at its root"};
    }

    QImage icon;
    QFile icon_file(QString::fromLatin1(ICON_RESOURCE));
    if (icon_file.open(QIODevice::ReadOnly)) icon.loadFromData(icon_file.readAll(), "jpg");
    impl->window->setIcon(QIcon(QPixmap::fromImage(icon)));

    impl->relay = std::make_unique<CallbackRelay>(impl->window.get());
    impl->window->create();  // the platform window, still hidden
    if (impl->window->handle() == nullptr) return PlatformError{"the platform window could not be created"};

    set_ui_loop_accepting(true);
    return std::shared_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

kelto_core::Status<PlatformError> MainWindow::run(const std::shared_ptr<MainWindow>& window) {
    QQuickWindow* quick = window->impl_->window.get();
    quick->show();
    if (!quick->isVisible()) return PlatformError{"the window could not be shown"};
    QGuiApplication::exec();
    set_ui_loop_accepting(false);
    quick->hide();
    return {};
}

QQuickWindow* MainWindow::quick_window() const { return impl_->window.get(); }

void MainWindow::set_animation_clock(std::function<std::uint64_t()> milliseconds) {
    auto* clock = impl_->window->findChild<AnimationClock*>(QStringLiteral("animation-clock"));
    if (clock == nullptr) kelto_core::raise_fatal("The window has no animation clock");
    clock->set_source(std::move(milliseconds));
}

namespace {
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string str(const QVariant& v) { return v.toString().toStdString(); }
}  // namespace

UpdateState MainWindow::state() const {
    return static_cast<UpdateState>(impl_->window->property("updateState").toInt());
}
void MainWindow::set_state(UpdateState s) {
    impl_->window->setProperty("updateState", static_cast<int>(s));
}
bool MainWindow::connecting() const { return impl_->window->property("connecting").toBool(); }
bool MainWindow::help_shown() const { return impl_->window->property("helpShown").toBool(); }
std::string MainWindow::current_version() const { return str(impl_->window->property("currentVersion")); }
void MainWindow::set_current_version(const std::string& t) { impl_->window->setProperty("currentVersion", qt(t)); }
std::string MainWindow::new_version() const { return str(impl_->window->property("newVersion")); }
void MainWindow::set_new_version(const std::string& t) { impl_->window->setProperty("newVersion", qt(t)); }
std::int32_t MainWindow::stage() const { return impl_->window->property("stage").toInt(); }
void MainWindow::set_stage(std::int32_t v) { impl_->window->setProperty("stage", v); }
std::int32_t MainWindow::stage_count() const { return impl_->window->property("stageCount").toInt(); }
void MainWindow::set_stage_count(std::int32_t v) { impl_->window->setProperty("stageCount", v); }
std::string MainWindow::status_text() const { return str(impl_->window->property("statusText")); }
void MainWindow::set_status_text(const std::string& t) { impl_->window->setProperty("statusText", qt(t)); }
std::string MainWindow::error_text() const { return str(impl_->window->property("errorText")); }
void MainWindow::set_error_text(const std::string& t) { impl_->window->setProperty("errorText", qt(t)); }
float MainWindow::progress() const { return impl_->window->property("progress").toFloat(); }
void MainWindow::set_progress(float f) { impl_->window->setProperty("progress", static_cast<double>(f)); }
bool MainWindow::busy() const { return impl_->window->property("busy").toBool(); }
void MainWindow::set_busy(bool b) { impl_->window->setProperty("busy", b); }

void MainWindow::on_start_clicked(Handler h) { impl_->relay->start = std::move(h); }
void MainWindow::on_exit_clicked(Handler h) { impl_->relay->exit = std::move(h); }
void MainWindow::on_website_clicked(Handler h) { impl_->relay->website = std::move(h); }
void MainWindow::on_release_notes_clicked(Handler h) { impl_->relay->release_notes = std::move(h); }

void MainWindow::raise_start_clicked() { impl_->relay->raise(impl_->relay->start); }
void MainWindow::raise_exit_clicked() { impl_->relay->raise(impl_->relay->exit); }
void MainWindow::raise_website_clicked() { impl_->relay->raise(impl_->relay->website); }
void MainWindow::raise_release_notes_clicked() { impl_->relay->raise(impl_->relay->release_notes); }

}  // namespace quorvell::ui
