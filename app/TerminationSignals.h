#pragma once

#include <QObject>
#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) into the same clean quit as
// the tray menu's: the event loop ends and the program shuts down as usual, so that running
// recordings are finished and the virtual-camera channel is unlinked. The signal handler only
// writes to a socket; the GUI thread reads it. One object per process, created after the
// application object; the earlier handlers come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT});
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    // Emitted on the GUI thread, just before the application is asked to quit.
    void sig_received(int signalNumber);

private:
    void onReadable();

    struct Installed {
        int signalNumber;
        struct sigaction previous;
    };
    std::vector<Installed> installed_;
    QSocketNotifier* notifier_ = nullptr;
};
