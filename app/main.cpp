#include <malloc.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AppLook.h"
#include "CommandLine.h"
#include "CrashMainInstaller.h"
#include "DetachedWork.h"
#include "DevicePropertyDialogHandler.h"
#include "QtSingleApplication.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "TerminationSignals.h"
#include "TernBox.h"
#include "TestDevices.h"
#include "UiLanguage.h"
#include "slideengine/SlideEngine.h"

namespace {

int exitStatus = 0;

// A quit never waits for a picture being decoded: such a decode runs on a thread of its own and
// is given up. It may still run when the program's own statics are gone (the pump stopped, the
// channel unlinked, the settings written); the process then ends at once instead of destroying
// the picture libraries' statics under it.
void leaveIfStillDecoding() {
    if (SlideEngine::BackgroundDecodes() > 0 || detachedWorkRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(exitStatus);
    }
}

// Makes the picture libraries' statics that a decode uses (codec tables, the parallel loop's
// threads) before leaveIfStillDecoding is registered, so that they are destroyed after it runs.
void prepareDecodingStatics() {
    cv::Mat tiny(64, 64, CV_8UC3, cv::Scalar(40, 80, 120));
    for (const char* kind : {".png", ".jpg"}) {
        std::vector<std::uint8_t> encoded;
        if (cv::imencode(kind, tiny, encoded))
            cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    }
    cv::Mat large(1024, 1024, CV_8UC4, cv::Scalar::all(0));
    cv::Mat smaller;
    cv::resize(large, smaller, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    cv::resize(large, smaller, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    cv::cvtColor(large, smaller, cv::COLOR_BGRA2BGR);
}

}  // namespace

int main(int argc, char** argv) {
    // Every take allocates and frees encoder pictures and sound buffers of some hundred
    // kilobytes. With glibc's sliding threshold those soon come from the heap, where freed
    // blocks stay part of the process: its size grew by megabytes a take. Blocks this large
    // are mapped and given back whole instead.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    prepareDecodingStatics();
    std::atexit(leaveIfStillDecoding);
    // Read before the application object, which needs a display: --help works on any console.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine = CommandLine::parse(arguments);
    if (commandLine.exitCode() >= 0) {
        std::fputs(qUtf8Printable(commandLine.text()),
                   commandLine.exitCode() == 0 ? stdout : stderr);
        return commandLine.exitCode();
    }

    QtSingleApplication app(QStringLiteral("TernBox"), argc, argv);
    // The application's default settings (the file dialogs' last places) live beside the
    // settings store, in the user's "TernBox" configuration folder.
    QCoreApplication::setOrganizationName(QStringLiteral("TernBox"));

    // Chinese locales read the texts as written, every other one in English; the settings key
    // "ui/language" (also offered in the tray menu) overrides the locale.
    const UiLanguage language(UiLanguage::current());

    if (app.isRunning()) {
        // Options go to the running TernBox, which does what they ask; a plain start shows it.
        const QString message = commandLine.actions().isEmpty() ? QStringLiteral("activate window")
                                                                : commandLine.toMessage();
        if (app.sendMessage(message, 5000))
            return 0;
        // A running instance that does not answer (frozen, stopped) would otherwise leave the
        // second start ending without a word.
        std::fprintf(stderr, "TernBox: TernBox is running but not answering\n");
        QMessageBox::warning(
            nullptr, QCoreApplication::translate("main", "TernBox 未响应"),
            QCoreApplication::translate("main",
                                        "TernBox 已在运行，但没有响应。请稍后再试，"
                                        "或结束正在运行的 TernBox 后重新启动。"));
        return 1;
    }

    // A crash leaves a report in the data folder and starts the reporter beside the program.
    CrashMainInstaller crashInstaller;
    crashInstaller.setAppInfo(L"TernBox", L"1.1.8.01");
    crashInstaller.setSentinelPath(L"ternbox-crashreport", nullptr);
    crashInstaller.setReportFolder(
        (SettingsStore::instance().dataFolder() + QStringLiteral("/crash")).toStdWString().c_str());
    crashInstaller.install();

    // Camera settings dialogs come through this handler. It lives on main's stack so that it is
    // removed from the capture library before the application object goes.
    DevicePropertyDialogHandler propertyDialogs;

    // With TERNBOX_TEST_DEVICES=1 a test camera and microphone stand beside the real devices,
    // so that TernBox can be tried on a machine without any.
    TestDevices::RegisterFromEnvironment();

    // The window lives on in the tray; only the tray menu's quit ends the program, not the
    // last window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    SkinStyle& skin = SkinStyle::instance();
    skin.setRoot(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                 QStringLiteral("skin"));
    if (UiLanguage::shown() == UiLanguage::English)
        skin.setLanguageFolder(QStringLiteral("en"));
    AppLook::apply(app, skin);

    // SIGTERM and SIGINT quit as the tray menu does: recordings are finished, the channel goes.
    TerminationSignals terminationSignals;

    TernBox* window = TernBox::instance();
    window->setStartActions(commandLine.actions());
    if (!commandLine.actions().contains(CommandLine::MinimizeToTray))
        window->showDialog();
    QObject::connect(&app, &QtSingleApplication::messageReceived, window, &TernBox::onAppMessage);

    const int result = QApplication::exec();
    TernBox::release();
    exitStatus = result;
    return result;
}
