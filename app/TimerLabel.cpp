/*
 * Shows a recording's elapsed time as mm:ss. start() restarts a monotonic clock and a one-second
 * timer, and each timeout recomputes the shown seconds from the clock and emits them. stop()
 * freezes the value that seconds() reports.
 */
#include "TimerLabel.h"

TimerLabel::TimerLabel(QWidget* parent) : QLabel(format(0), parent) {
    timer_.setInterval(1000);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TimerLabel::onTimeout);
}

void TimerLabel::start() {
    clock_.start();
    stoppedMs_ = 0;
    setText(format(0));
    timer_.start();
}

void TimerLabel::stop() {
    // A second stop() keeps the time frozen at the first, because the timer is no longer active.
    if (timer_.isActive())
        stoppedMs_ = clock_.elapsed();
    timer_.stop();
}

int TimerLabel::seconds() const {
    if (!clock_.isValid())
        return 0;
    return int((timer_.isActive() ? clock_.elapsed() : stoppedMs_) / 1000);
}

QString TimerLabel::format(int seconds) {
    // A negative input reads "00:00"; 3725 seconds reads "62:05".
    const int s = qMax(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TimerLabel::onTimeout() {
    // A timeout a little early still means the next whole second.
    const int now = int((clock_.elapsed() + 500) / 1000);
    setText(format(now));
    emit sig_tick(now);
}
