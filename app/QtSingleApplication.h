#pragma once

#include <QApplication>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// An application object of which one instance per id and user runs. The first instance holds
// a lock file and listens on a local socket; later ones find the lock taken and can pass a text
// message to the first, which arrives there as messageReceived().
class QtSingleApplication : public QApplication {
    Q_OBJECT

public:
    // Messages longer than this are refused.
    static constexpr int MaxMessageBytes = 64 * 1024;

    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    QString id() const { return id_; }
    // True when another process holds the id. When that process has ended meanwhile, this one
    // takes the id over and the answer becomes false.
    bool isRunning();
    // Delivers |message| to the running instance, waiting at most |timeout| ms (-1: no limit)
    // for it to accept; true when it acknowledged the message.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The socket and lock paths for |id| and the current user.
    static QString serverPath(const QString& id);
    static QString lockPath(const QString& id);

signals:
    void messageReceived(const QString& message);

private:
    bool tryBecomePrimary();
    void onNewConnection();

    QString id_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};
