/*
 * Paths from addFiles go into one list. The private object hands the first path to the owner's
 * pushFile and schedules the next one on a 20 ms single-shot timer, until the list is empty. Then
 * the busy flag drops, so the next add starts delivery again at once.
 */
#include "PushFileQueue.h"

#include <QObject>
#include <QTimer>

class PushFileQueuePrivate : public QObject {
    Q_OBJECT

public:
    explicit PushFileQueuePrivate(PushFileQueue* owner) : owner_(owner) {}

    void add(const QStringList& paths) {
        pending_.append(paths);
        if (!busy_) {
            busy_ = true;
            // The first path is delivered synchronously, so pushFile runs before addFiles returns.
            onNext();
        }
    }

    QStringList pending() const { return pending_; }

public slots:
    void onNext() {
        if (pending_.isEmpty()) {
            busy_ = false;
            return;
        }
        const QString path = pending_.takeFirst();
        owner_->pushFile(path);
        QTimer::singleShot(kIntervalMs, this, &PushFileQueuePrivate::onNext);
    }

private:
    static constexpr int kIntervalMs = 20;

    PushFileQueue* owner_;
    QStringList pending_;
    bool busy_ = false;
};

PushFileQueue::PushFileQueue() : d_(std::make_unique<PushFileQueuePrivate>(this)) {}

// Destroying the private object also cancels its pending single-shot timer.
PushFileQueue::~PushFileQueue() = default;

void PushFileQueue::addFiles(const QStringList& paths) {
    d_->add(paths);
}

QStringList PushFileQueue::pendingFiles() const {
    return d_->pending();
}

#include "PushFileQueue.moc"
