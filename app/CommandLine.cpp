/*
 * Parses the program's options into either an exit code with text (help, version or error) or a
 * sorted list of actions. toMessage carries the actions to a running instance as a prefixed
 * message, and fromMessage parses that message with the same rules. The option names, help lines
 * and message words all come from kActions.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

#include <algorithm>

namespace {

// fromMessage ignores any message that does not start with this prefix.
const QString kMessagePrefix = QStringLiteral("ternbox-options:");

struct ActionOption {
    CommandLine::Action action;
    const char* name;
    const char* description;
};

// The entry order sets the order of the help lines and of the message words.
constexpr ActionOption kActions[] = {
    {CommandLine::OpenCamera, "open-camera",
     "Open the main camera (the player bar's camera button)."},
    {CommandLine::StartRecording, "start-recording", "Start recording (the record button)."},
    {CommandLine::StopRecording, "stop-recording",
     "Stop recording and save the take under its suggested name."},
    {CommandLine::StartLive, "start-live",
     "Go live with the server URL and stream key of the record page."},
    {CommandLine::StopLive, "stop-live", "Stop streaming."},
    {CommandLine::MinimizeToTray, "minimize-to-tray",
     "Hide the window; TernBox goes on in the tray."},
    {CommandLine::Quit, "quit", "Quit TernBox (the tray menu's quit)."},
};

}  // namespace

QString CommandLine::versionText() {
    return QStringLiteral("TernBox 1.1.8\n");
}

QString CommandLine::usage() {
    QString text = QStringLiteral(
        "Usage: ternbox [options]\n"
        "TernBox, a virtual-camera studio. Started while TernBox runs, it hands the options to\n"
        "the running TernBox and exits.\n\nOptions:\n"
        "  -h, --help            Show this help and exit.\n"
        "  -v, --version         Show the version and exit.\n");
    for (const ActionOption& option : kActions) {
        const QString name = QStringLiteral("  --") + QLatin1String(option.name);
        // Pads "  --name" to 24 columns, e.g. "  --quit" (8 characters) gets 16 spaces before its
        // description.
        text += name.leftJustified(24) + QLatin1String(option.description) + QLatin1Char('\n');
    }
    return text;
}

CommandLine CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // A single-dash word such as -quit reads as --quit; -h and -v still match their one-letter
    // names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const ActionOption& option : kActions)
        parser.addOption(QCommandLineOption(QLatin1String(option.name)));

    CommandLine line;
    // A parse error or a stray word gives exit code 2 with the error and the usage. A stray word
    // is named in place of the parser's own error text.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.positionalArguments().isEmpty()
                                  ? parser.errorText()
                                  : QStringLiteral("Unexpected argument '%1'.")
                                        .arg(parser.positionalArguments().constFirst());
        line.exitCode_ = 2;
        line.text_ = QStringLiteral("ternbox: ") + error + QStringLiteral("\n\n") + usage();
        return line;
    }
    // Help wins over version, and both win over actions.
    if (parser.isSet(help)) {
        line.exitCode_ = 0;
        line.text_ = usage();
        return line;
    }
    if (parser.isSet(version)) {
        line.exitCode_ = 0;
        line.text_ = versionText();
        return line;
    }
    for (const ActionOption& option : kActions) {
        // Each action is added once, however often its option was given.
        if (parser.isSet(QLatin1String(option.name)))
            line.actions_.append(option.action);
    }
    // Sorting by enum value makes "--quit --open-camera" and its reverse give the same list.
    std::sort(line.actions_.begin(), line.actions_.end());
    return line;
}

QString CommandLine::toMessage() const {
    QStringList options;
    // Words follow kActions order, e.g. OpenCamera with Quit gives the prefix followed by
    // "--open-camera --quit".
    for (const ActionOption& option : kActions) {
        if (actions_.contains(option.action))
            options.append(QStringLiteral("--") + QLatin1String(option.name));
    }
    return kMessagePrefix + options.join(QLatin1Char(' '));
}

CommandLine CommandLine::fromMessage(const QString& message) {
    if (!message.startsWith(kMessagePrefix))
        return {};
    // A placeholder program name, because the parser treats the first argument as the program.
    QStringList arguments{QStringLiteral("ternbox")};
    // A message holding only the prefix splits to nothing and parses to no actions.
    arguments += message.mid(kMessagePrefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    CommandLine line = parse(arguments);
    // Only actions travel: help, version or a stray word in a message do nothing.
    if (line.exitCode_ >= 0)
        return {};
    return line;
}
