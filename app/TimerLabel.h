#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

// The elapsed time of a recording as "mm:ss": counts whole seconds with a 1000 ms timer.
// Minutes do not wrap at the hour (75 minutes read "75:00").
class TimerLabel : public QLabel {
    Q_OBJECT

public:
    explicit TimerLabel(QWidget* parent = nullptr);

    // Restarts the count at 0 and shows "00:00".
    void start();
    // Stops the count; the label keeps the last time shown.
    void stop();
    bool isCounting() const { return timer_.isActive(); }
    // Whole seconds since start(), up to stop() once stopped.
    int seconds() const;

    // Minutes and seconds, each at least two digits.
    static QString format(int seconds);

signals:
    // Once a second while counting, with the seconds now shown.
    void sig_tick(int seconds);

private slots:
    void onTimeout();

private:
    QTimer timer_;
    // Seconds come from a clock, not from counting timeouts, so a busy event loop that delays a
    // timeout never makes the label slow.
    QElapsedTimer clock_;
    qint64 stoppedMs_ = 0;
};
