#pragma once

// A millisecond clock for QML bindings that animate by reading the time. While
// it runs it is refreshed on every animation frame, so a binding that reads
// `milliseconds` is evaluated again frame by frame; while stopped it stands.

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QAbstractAnimation;

namespace quorvell::ui {

class AnimationClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double milliseconds READ milliseconds NOTIFY millisecondsChanged)
    Q_PROPERTY(bool running READ running WRITE set_running NOTIFY runningChanged)
public:
    // Milliseconds since some fixed start; never goes back.
    using Source = std::function<std::uint64_t()>;

    explicit AnimationClock(QObject* parent = nullptr);
    ~AnimationClock() override;

    double milliseconds() const { return static_cast<double>(milliseconds_); }
    bool running() const;
    void set_running(bool running);

    // Replaces where the time comes from (tests fix it) and reads it at once.
    void set_source(Source source);

signals:
    void millisecondsChanged();
    void runningChanged();

private:
    void refresh();

    Source source_;
    std::uint64_t milliseconds_ = 0;
    // Ticks with the toolkit's animation timer, which drives every animation
    // of the window; it only tells us when to read the source.
    std::unique_ptr<QAbstractAnimation> ticker_;
};

}  // namespace quorvell::ui
