/*
 * Decides which process owns an id. tryBecomePrimary takes a per-user lock file and, once it holds
 * the lock, opens a local socket server that only this user can reach. A later process's
 * sendMessage connects to that socket, writes a 4-byte big-endian length and then the UTF-8 text,
 * and waits for a single acknowledgement byte. The receiving side reads one framed message per
 * connection, answers with that byte, disconnects and emits messageReceived.
 */
#include "QtSingleApplication.h"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include "DebugOutput.h"

namespace {

constexpr char kAck = '\x06';
constexpr int kHeaderBytes = 4;

// Every character outside letters, digits, underscore, dot and dash becomes an underscore, and the
// user id is appended. So "my app" for uid 1000 gives "my_app-1000", and different users never
// share a lock or socket.
QString baseName(const QString& id) {
    QString safeId = id;
    safeId.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return safeId + QLatin1Char('-') + QString::number(::getuid());
}

QString runtimeDir() {
    // Worked out once per process; falls back to the temp folder when no runtime location is
    // known.
    static const QString dir = [] {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return runtime.isEmpty() ? QDir::tempPath() : runtime;
    }();
    return dir;
}

// -1 tells Qt's waitFor calls to wait without limit; an expired deadline gives 0 rather than a
// negative number, which those calls would read as no limit.
int remainingMs(const QDeadlineTimer& deadline) {
    if (deadline.isForever())
        return -1;
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

}  // namespace

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), id_(id) {
    tryBecomePrimary();
}

QtSingleApplication::~QtSingleApplication() {
    if (server_)
        server_->close();
}

QString QtSingleApplication::serverPath(const QString& id) {
    return runtimeDir() + QLatin1Char('/') + baseName(id) + QStringLiteral(".sock");
}

QString QtSingleApplication::lockPath(const QString& id) {
    return runtimeDir() + QLatin1Char('/') + baseName(id) + QStringLiteral(".lock");
}

bool QtSingleApplication::isRunning() {
    return !tryBecomePrimary();
}

bool QtSingleApplication::tryBecomePrimary() {
    // Once primary, the lock stays held for the object's lifetime, so later calls answer true
    // without touching the file.
    if (primary_)
        return true;
    if (!lock_) {
        lock_ = std::make_unique<QLockFile>(lockPath(id_));
        // Only a live holder counts: a lock left by a crashed instance is taken over.
        lock_->setStaleLockTime(0);
    }
    // A zero timeout never blocks. LockFailedError means a live process holds the lock; any other
    // error falls through to becoming primary anyway.
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return false;
        // Without a usable lock file nothing can be guarded; running beats refusing to start.
        debugOutput("QtSingleApplication: cannot create the lock file %s",
                    qUtf8Printable(lockPath(id_)));
    }
    primary_ = true;

    // Holding the lock, any socket file left over is from an instance that crashed.
    const QString path = serverPath(id_);
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &QtSingleApplication::onNewConnection);
    if (!server_->listen(path))
        debugOutput("QtSingleApplication: cannot listen on %s: %s", qUtf8Printable(path),
                    qUtf8Printable(server_->errorString()));
    return true;
}

void QtSingleApplication::onNewConnection() {
    // Each connection carries at most one message; the "done" property stops later readyRead
    // signals from parsing anything after the first message or after a refusal.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("done").toBool())
                return;
            if (socket->bytesAvailable() < kHeaderBytes)
                return;
            uchar header[kHeaderBytes];
            // peek leaves the header in the buffer, so a partly arrived message is parsed whole on
            // a later readyRead.
            socket->peek(reinterpret_cast<char*>(header), kHeaderBytes);
            const quint32 length = qFromBigEndian<quint32>(header);
            // The length is checked before waiting for the body, so an oversized length is refused
            // at once instead of being waited for.
            if (length > quint32(MaxMessageBytes)) {
                debugOutput("QtSingleApplication: refused a message of %u bytes", length);
                socket->setProperty("done", true);
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(kHeaderBytes + length))
                return;
            socket->skip(kHeaderBytes);
            const QString message = QString::fromUtf8(socket->read(length));
            socket->setProperty("done", true);
            socket->write(&kAck, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout) {
    // isRunning may make this process primary if the old one has ended; then there is nobody to
    // send to and the call fails.
    if (!isRunning())
        return false;
    const QByteArray body = message.toUtf8();
    if (body.size() > MaxMessageBytes)
        return false;
    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                              : QDeadlineTimer(timeout));
    const QString path = serverPath(id_);

    // The running instance may hold the lock but not listen yet: keep trying until the deadline.
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        socket.abort();
        // Gives up when the deadline passes or the other process has released the lock meanwhile;
        // each retry waits up to 50 ms, less when the deadline is closer.
        if (deadline.hasExpired() || !isRunning())
            return false;
        QThread::msleep(deadline.isForever() ? 50 : qMin(50, remainingMs(deadline)));
    }

    uchar header[kHeaderBytes];
    qToBigEndian<quint32>(quint32(body.size()), header);
    socket.write(reinterpret_cast<const char*>(header), kHeaderBytes);
    socket.write(body);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    // Success needs the receiver's acknowledgement byte, not just a fully written message.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == kAck;
}
