// The effect page's choices across a real restart: TernBox runs in its own X server (Xvfb) with a
// system tray, starts from a settings store holding a skin look, a pendant and a caption, shows
// them on the test camera in its virtual-camera channel (read by the channel reader in another
// process), writes them back when quit from the tray menu, and shows the same picture when it
// starts again.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The stored caption: white "TernBox" standing still on an opaque green band.
const QString kCaption = QStringLiteral(
    "bopen:1;clrBk:4278255360;clrText:4294967295;direct:2;offset:0;point:20;pos:1;speed:30;"
    "szFont:DejaVu Sans;szText:TernBox;useBk:1;");
constexpr int kLook = 5;     // "亮度提升": adds 55 to every channel
constexpr int kPendant = 1;  // the second pendant in name order
const QRgb kCameraTop = qRgb(255, 55, 55);
const QRgb kCameraBottom = qRgb(55, 55, 255);

bool isBand(QRgb c) {
    return near(c, qRgb(0, 255, 0), 8);
}

class EffectRestart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<XSession>("ternbox-effect-e2e");
        ASSERT_TRUE(
            session_->start({{"TERNBOX_TEST_DEVICES", "1"},
                             {"TERNBOX_VCAM_SUFFIX", "_effect_e2e" + std::to_string(getpid())}}))
            << "no X server could be started";
        probe_ = std::make_unique<X11Probe>(session_->display());
        ASSERT_TRUE(probe_->isOpen()) << "no connection to the X server";
        tray_ = session_->startTray(*probe_);
        ASSERT_TRUE(tray_) << "no system tray";
    }

    static void TearDownTestSuite() {
        tray_.reset();
        probe_.reset();
        session_.reset();
    }

    static QString settingsFile() {
        return QString::fromStdString(
            (session_->root() / "config" / "TernBox" / "Tern.conf").string());
    }

    static QString pendantPath(int index) {
        const QDir folder(QString::fromStdString(
            (fs::path(TERNBOX_EXE).parent_path() / "skin" / "effect" / "挂件").string()));
        const QStringList gifs =
            folder.entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name);
        return index < gifs.size() ? folder.absoluteFilePath(gifs[index]) : QString();
    }

    // Starts TernBox and opens the test camera with the button over the placeholder picture.
    static std::unique_ptr<ChildProcess> startWithCamera(const std::string& log) {
        auto program = session_->startProgram({TERNBOX_EXE}, log);
        XID window = 0;
        const bool shown = waitUntil(
            [&] {
                const auto windows = probe_->windowsNamed("TernBox");
                window = windows.size() == 1 ? windows.front() : 0;
                return window && probe_->isViewable(window);
            },
            60s);
        if (!shown)
            return program;
        // The preview's 640 x 480 video lies at (13, 47) in the window; the button sits centred
        // across, around row 380 of the video.
        std::this_thread::sleep_for(2s);
        const auto geometry = probe_->geometry(window);
        probe_->click(geometry.x + 13 + 320, geometry.y + 47 + 380, 1);
        return program;
    }

    static QImage snapshot(const std::string& name) {
        const std::string png = (session_->root() / name).string();
        const RunResult result =
            runCommand({TERNBOX_READER, "snapshot", png, "--wait-frame"}, session_->env(), 60s);
        if (result.exitCode != 0)
            return {};
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    }

    static void quitFromTheTray(ChildProcess& program) {
        std::vector<XID> icons;
        ASSERT_TRUE(waitUntil(
            [&] { return !(icons = probe_->smallWindowsOfClass("ternbox", 64)).empty(); }, 10s));
        const auto icon = probe_->geometry(icons.front());
        // The keys go to the menu once it is open; "退出" is its last entry, one step up. A
        // right-click that opened nothing (seen now and then right after the program was stopped
        // and continued by the test before) is given again, as a user would.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            probe_->click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3);
            opened = waitUntil([&] { return !probe_->popupsOfClass("ternbox").empty(); }, 4s);
        }
        ASSERT_TRUE(opened) << "the tray menu did not open";
        probe_->pressKey("Up");
        probe_->pressKey("Return");
        const auto code = program.wait(30s);
        ASSERT_TRUE(code) << "the program still runs";
        EXPECT_EQ(*code, 0);
    }

    static inline std::unique_ptr<XSession> session_;
    static inline std::unique_ptr<ChildProcess> tray_;
    static inline std::unique_ptr<X11Probe> probe_;
};

// The camera picture with the look, the pendant's frames and the caption band: how many pixels
// of |seen| differ from that picture for the frame that fits best.
struct Expected {
    QList<QImage> frames;
    int bandTop = -1, bandBottom = -1;

    int mismatch(const QImage& seen, const QImage& reference) const {
        int best = INT_MAX;
        for (const QImage& frame : frames) {
            int wrong = 0;
            for (int y = 0; y < seen.height(); ++y) {
                const bool band = y >= bandTop && y <= bandBottom;
                for (int x = 0; x < seen.width(); ++x) {
                    const QRgb over = frame.pixel(x, y);
                    // The caption is drawn after the pendant: its band is the same whatever
                    // frame shows.
                    const QRgb expected = band                 ? reference.pixel(x, y)
                                          : qAlpha(over) > 127 ? over
                                          : y < 240            ? kCameraTop
                                                               : kCameraBottom;
                    wrong += near(seen.pixel(x, y), expected, 4) ? 0 : 1;
                }
            }
            best = std::min(best, wrong);
        }
        return best;
    }
};

TEST_F(EffectRestart, LookPendantAndCaptionComeBackAfterARestart) {
    {
        QSettings store(settingsFile(), QSettings::IniFormat);
        store.setValue(QStringLiteral("effect_0"), kLook);
        store.setValue(QStringLiteral("effect_1"), kPendant);
        store.setValue(QStringLiteral("effect_2"), kCaption);
    }
    Expected expected;
    QImageReader reader(pendantPath(kPendant));
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        expected.frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    ASSERT_FALSE(expected.frames.isEmpty()) << pendantPath(kPendant).toStdString();

    // A few pixels of slack, far fewer than the pendant covers: a picture without it fails.
    constexpr int kSlack = 64;
    for (const QImage& frame : expected.frames) {
        int opaque = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                opaque += qAlpha(frame.pixel(x, y)) > 127;
        ASSERT_GT(opaque, 10 * kSlack);
    }
    QImage before;
    {
        auto program = startWithCamera("first.log");
        ASSERT_TRUE(program->isRunning());
        const bool seen = waitUntil(
            [&] {
                before = snapshot("before.png");
                if (before.isNull())
                    return false;
                expected.bandTop = expected.bandBottom = -1;
                for (int y = 400; y < 480; ++y)
                    if (isBand(before.pixel(2, y))) {
                        expected.bandTop = expected.bandTop < 0 ? y : expected.bandTop;
                        expected.bandBottom = y;
                    }
                return expected.bandTop > 0 && expected.mismatch(before, before) <= kSlack;
            },
            60s);
        ASSERT_TRUE(seen) << "the channel does not show the stored look, pendant and caption";
        EXPECT_EQ(expected.bandBottom, 480 - 5 - 1);
        // The still caption's white letters sit in the middle of its band.
        int letters = 0;
        for (int y = expected.bandTop; y <= expected.bandBottom; ++y)
            for (int x = 200; x < 440; ++x)
                letters += near(before.pixel(x, y), qRgb(255, 255, 255), 30);
        EXPECT_GT(letters, 30);
        quitFromTheTray(*program);
    }
    {
        // Written back as they were read.
        QSettings store(settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(store.value(QStringLiteral("effect_0")).toInt(), kLook);
        EXPECT_EQ(store.value(QStringLiteral("effect_1")).toInt(), kPendant);
        EXPECT_EQ(store.value(QStringLiteral("effect_2")).toString(), kCaption);
    }

    auto program = startWithCamera("second.log");
    QImage after;
    const bool again = waitUntil(
        [&] {
            after = snapshot("after.png");
            return !after.isNull() && expected.mismatch(after, before) <= kSlack;
        },
        60s);
    EXPECT_TRUE(again) << "after the restart the channel shows something else";
    quitFromTheTray(*program);
}

}  // namespace
