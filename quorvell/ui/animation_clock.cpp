/*
 * Drives the clock from an endless QAbstractAnimation. The toolkit calls updateCurrentTime on
 * every animation frame, and each call reads the source and emits millisecondsChanged only when
 * the reading has changed. Starting the clock reads the source once before the ticker runs, so the
 * value is already current at the first frame.
 */
#include "animation_clock.hpp"

#include <chrono>

#include <QAbstractAnimation>

namespace quorvell::ui {
namespace {

class FrameTicker : public QAbstractAnimation {
public:
    explicit FrameTicker(std::function<void()> on_frame) : on_frame_(std::move(on_frame)) {}
    // A duration of -1 keeps the animation running until it is stopped.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override { on_frame_(); }

private:
    std::function<void()> on_frame_;
};

AnimationClock::Source steady_milliseconds() {
    const auto start = std::chrono::steady_clock::now();
    // Counts from the moment the source is made, so a new clock starts near zero.
    return [start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    };
}

}  // namespace

AnimationClock::AnimationClock(QObject* parent)
    : QObject(parent),
      source_(steady_milliseconds()),
      ticker_(std::make_unique<FrameTicker>([this] { refresh(); })) {}

AnimationClock::~AnimationClock() = default;

bool AnimationClock::running() const {
    return ticker_->state() == QAbstractAnimation::Running;
}

void AnimationClock::set_running(bool run) {
    if (run == running()) return;
    if (run) {
        refresh();
        ticker_->start();
    } else {
        ticker_->stop();
    }
    emit runningChanged();
}

void AnimationClock::set_source(Source source) {
    source_ = std::move(source);
    refresh();
}

void AnimationClock::refresh() {
    const std::uint64_t now = source_();
    // Skipping equal readings spares bindings a new evaluation on frames within the same
    // millisecond.
    if (now == milliseconds_) return;
    milliseconds_ = now;
    emit millisecondsChanged();
}

}  // namespace quorvell::ui
