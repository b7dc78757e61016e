#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class PushFileQueuePrivate;

// Feeds a long list of paths to a view one at a time, one every 20 ms on the GUI thread, so
// that adding many files never freezes the window. The consumer implements pushFile().
class PushFileQueue {
public:
    PushFileQueue();
    virtual ~PushFileQueue();
    PushFileQueue(const PushFileQueue&) = delete;
    PushFileQueue& operator=(const PushFileQueue&) = delete;

    // Appends the paths in their order and starts delivery if it is not running.
    void addFiles(const QStringList& paths);
    // The paths not delivered yet, in their order.
    QStringList pendingFiles() const;

protected:
    virtual void pushFile(const QString& path) = 0;

private:
    friend class PushFileQueuePrivate;

    std::unique_ptr<PushFileQueuePrivate> d_;
};
