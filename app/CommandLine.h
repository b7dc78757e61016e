#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// TernBox's command line: each option does what a button of the window does, so that a desktop
// shortcut or a script can drive TernBox. A second start hands its options to the running
// instance as one message (toMessage / fromMessage) over the single-instance channel.
class CommandLine {
public:
    // In the order they run, whatever their order on the command line.
    enum Action {
        OpenCamera,
        StartRecording,
        StartLive,
        StopLive,
        StopRecording,
        MinimizeToTray,
        Quit
    };

    // |arguments| as the process got them, the program first. Nothing printed.
    static CommandLine parse(const QStringList& arguments);
    // The options a second start sent; none when |message| is something else.
    static CommandLine fromMessage(const QString& message);

    // -1: run TernBox; otherwise leave with this code after printing text() (--help, --version:
    // 0 on standard output; a wrong option: 2, with the usage, on standard error).
    int exitCode() const { return exitCode_; }
    const QString& text() const { return text_; }
    const QList<Action>& actions() const { return actions_; }

    QString toMessage() const;
    static QString usage();
    static QString versionText();

private:
    int exitCode_ = -1;
    QString text_;
    QList<Action> actions_;
};
