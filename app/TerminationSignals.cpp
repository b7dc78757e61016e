/*
 * Installs handlers that pass each caught signal as one byte over a socket pair to a notifier on
 * the GUI thread, which emits sig_received and asks the application to quit. The pair must exist
 * before any handler is installed. The destructor puts back the saved handlers before closing the
 * sockets.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "DebugOutput.h"

namespace {

// [0] written by the handler, [1] read by the GUI thread.
int g_sockets[2] = {-1, -1};

void onSignal(int signalNumber) {
    // The write may change errno, which the interrupted code could be reading.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe; a full socket means a quit is already on its way.
    [[maybe_unused]] const ssize_t ignored = ::write(g_sockets[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> signalNumbers) {
    // A pair that already exists means another object is active, so this one installs nothing.
    if (g_sockets[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0) {
        debugOutput("TerminationSignals: no socket pair; signals keep their default action");
        return;
    }
    notifier_ = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    for (int signalNumber : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Installed entry{signalNumber, {}};
        if (::sigaction(signalNumber, &action, &entry.previous) == 0)
            installed_.push_back(entry);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (const Installed& entry : installed_)
        ::sigaction(entry.signalNumber, &entry.previous, nullptr);
    delete notifier_;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void TerminationSignals::onReadable() {
    unsigned char byte = 0;
    int last = 0;
    // Drains every pending byte, since several signals may arrive before one notification; only
    // the last is reported.
    while (::read(g_sockets[1], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    debugOutput("TerminationSignals: signal %d, quitting", last);
    emit sig_received(last);
    QCoreApplication::quit();
}
