// The Debian package as a user gets it: made by scripts/package, read with dpkg-deb, checked by
// lintian and the desktop and AppStream validators, installed with dpkg, the installed program
// started in a real X server (Xvfb) and its channel read by the installed reader, then removed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "WaitUntil.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Removes the package when the test that installed it ends, however it ends.
class InstalledPackage {
public:
    // Keeps its own copy of the environment, so removal from the destructor runs with the same
    // variables as the install did.
    explicit InstalledPackage(std::map<std::string, std::string> env) : env_(std::move(env)) {}
    ~InstalledPackage() { remove(); }
    // Runs dpkg at most once. The flag is cleared before dpkg starts, so a second call, or the
    // destructor after an explicit call, returns exit code 0 with empty output. The result is that
    // of dpkg -r; the purge result is dropped.
    RunResult remove() {
        if (!installed_)
            return {0, {}};
        installed_ = false;
        const RunResult removed = runCommand({"dpkg", "-r", "ternbox"}, env_, 300s);
        // Nothing of the package stays behind, not even its record in dpkg's database.
        runCommand({"dpkg", "--purge", "ternbox"}, env_, 300s);
        return removed;
    }
    // Called before dpkg -i, so that a half-done install is also removed when the install
    // assertion ends the test early.
    void markInstalled() { installed_ = true; }

private:
    std::map<std::string, std::string> env_;
    bool installed_ = false;
};

class DebianPackage : public ::testing::Test {
protected:
    // Builds the package once for the whole suite, then picks the .deb in the build folder whose
    // name has the expected version and an architecture made of lowercase letters and digits. If
    // several files match, the last one the directory iteration yields wins.
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>("ternbox-package");
        // DEBIAN_FRONTEND=noninteractive keeps debconf from asking questions while the package is
        // installed or removed.
        env_ = environmentWith({{"DEBIAN_FRONTEND", "noninteractive"}});
        const RunResult made =
            runCommand({TERNBOX_SOURCE_DIR "/scripts/package", TERNBOX_BUILD_DIR}, env_, 900s);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (const auto& entry : fs::directory_iterator(TERNBOX_BUILD_DIR)) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, std::regex("ternbox_1\\.1\\.8_[a-z0-9]+\\.deb")))
                deb_ = entry.path();
        }
        // A failed assertion here only leaves the suite setup; deb_ stays empty and SetUp then
        // fails each test with its own message.
        ASSERT_FALSE(deb_.empty()) << made.output;
    }

    // After any failure in the run, the temporary folder is kept and its path printed, so the
    // extracted tree and logs can be inspected.
    static void TearDownTestSuite() {
        if (::testing::UnitTest::GetInstance()->Failed()) {
            root_->keep();
            std::fprintf(stderr, "files kept in %s\n", root_->path().c_str());
        }
        root_.reset();
    }

    // Stops each test at once when no package was found, rather than handing an empty path to
    // dpkg.
    void SetUp() override { ASSERT_FALSE(deb_.empty()) << "no package was made"; }

    static RunResult run(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 120s) {
        return runCommand(argv, env_, timeout);
    }

    // Suite-wide state filled by SetUpTestSuite and read by every test; inline statics need no
    // definition elsewhere.
    static inline std::unique_ptr<TempDir> root_;
    static inline fs::path deb_;
    static inline std::map<std::string, std::string> env_;
};

TEST_F(DebianPackage, HoldsTheProgramAndEverythingItLoads) {
    const RunResult list = run({"dpkg-deb", "--contents", deb_.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // Each path must be followed by a newline or a space, so a prefix cannot pass for a longer
    // name. For example, ./usr/lib/ternbox/ternbox alone would also match
    // ./usr/lib/ternbox/ternbox-crashreport. Symlink entries are checked whole, as "path ->
    // target".
    for (const char* path :
         {"./usr/lib/ternbox/ternbox",
          "./usr/lib/ternbox/ternbox-crashreport",
          "./usr/lib/ternbox/ternbox-vcamread",
          "./usr/lib/ternbox/libmediapump.so",
          "./usr/lib/ternbox/libslideengine.so",
          "./usr/lib/ternbox/liboverlayengine.so",
          "./usr/lib/ternbox/libflvrecord.so",
          "./usr/lib/ternbox/libternboxcrash.so",
          "./usr/lib/ternbox/libmpfilters.so",
          "./usr/lib/ternbox/libaacplus.so",
          "./usr/lib/ternbox/libaacplus_1.so",
          "./usr/lib/ternbox/libaacplus_2.so",
          "./usr/lib/ternbox/filters.xml",
          "./usr/lib/ternbox/models/selfie_segmentation_landscape.onnx",
          "./usr/lib/ternbox/models/NOTICE",
          "./usr/lib/ternbox/skin -> ../../share/ternbox/skin",
          "./usr/lib/ternbox/lang/qt_zh_CN.qm -> ../../../share/qt6/translations/qtbase_zh_CN.qm",
          "./usr/share/ternbox/skin/main/bg_main_left.png",
          "./usr/share/ternbox/skin/app.ico",
          "./usr/bin/ternbox -> ../lib/ternbox/ternbox",
          "./usr/bin/ternbox-vcamread -> ../lib/ternbox/ternbox-vcamread",
          "./usr/share/applications/ternbox.desktop",
          "./usr/share/icons/hicolor/48x48/apps/ternbox.png",
          "./usr/share/icons/hicolor/256x256/apps/ternbox.png",
          "./usr/share/icons/hicolor/scalable/apps/ternbox.svg",
          "./usr/share/metainfo/org.ternbox.TernBox.metainfo.xml",
          "./usr/share/doc/ternbox/copyright",
          "./usr/share/doc/ternbox/changelog.gz",
          "./usr/lib/" TERNBOX_MULTIARCH "/gstreamer-1.0/libgstternbox.so",

          "./usr/share/man/man1/ternbox.1.gz"})
        EXPECT_TRUE(contains(list.output, std::string(path) + "\n") ||
                    contains(list.output, std::string(path) + " "))
            << path << " is missing";
    // The reporter is started by the program, never by a user from the menu or the shell.
    EXPECT_FALSE(contains(list.output, "./usr/bin/ternbox-crashreport"));

    // Only the value of the Depends field is printed. Names are matched as substrings, so
    // "libx264-" accepts any versioned package of that library.
    const RunResult depends = run({"dpkg-deb", "--field", deb_.string(), "Depends"});
    ASSERT_EQ(depends.exitCode, 0) << depends.output;
    // From the binaries (dpkg-shlibdeps) and the plug-ins loaded at run time.
    for (const char* package :
         {"libc6", "libqt6widgets6", "libgstreamer1.0-0", "libdw1", "libx264-", "libopencv-dnn",
          "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-libav",
          "fonts-noto-cjk", "qt6-translations-l10n"})
        EXPECT_TRUE(contains(depends.output, package)) << package << "\n" << depends.output;
}

// Only lines starting with "E: " fail the test; warnings and notes are allowed. A display limit of
// 0 prints every tag, so no error is hidden. The exit code is not checked, but a fatal lintian run
// is not taken as clean.
TEST_F(DebianPackage, LintianFindsNoErrors) {
    const RunResult lint = run({"lintian", "--tag-display-limit", "0", deb_.string()}, 600s);
    std::istringstream lines(lint.output);
    std::string line, errors;
    while (std::getline(lines, line))
        if (line.rfind("E: ", 0) == 0)
            errors += line + "\n";
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_FALSE(contains(lint.output, "lintian: fatal")) << lint.output;
}

TEST_F(DebianPackage, DesktopEntryAndMetadataAreValid) {
    // The package is unpacked into the suite folder, so it is kept with everything else when a
    // test fails.
    const fs::path tree = root_->file("tree");
    ASSERT_EQ(run({"dpkg-deb", "--extract", deb_.string(), tree.string()}).exitCode, 0);
    const RunResult desktop =
        run({"desktop-file-validate", (tree / "usr/share/applications/ternbox.desktop").string()});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output;
    // A clean file gives no output at all, so hints and warnings fail the test too.
    EXPECT_TRUE(desktop.output.empty()) << desktop.output;
    const RunResult metainfo =
        run({"appstreamcli", "validate", "--no-net",
             (tree / "usr/share/metainfo/org.ternbox.TernBox.metainfo.xml").string()});
    // Only the exit code counts here; --no-net skips checks that need the network.
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output;
}

TEST_F(DebianPackage, InstalledProgramPublishesThePlaceholderAndRemovesCleanly) {
    // Skipped rather than failed without root, since dpkg -i cannot run.
    if (geteuid() != 0)
        GTEST_SKIP() << "installing the package needs root";
    InstalledPackage installed(env_);
    installed.markInstalled();
    const RunResult install = run({"dpkg", "-i", deb_.string()}, 300s);
    ASSERT_EQ(install.exitCode, 0) << install.output;
    ASSERT_TRUE(fs::exists("/usr/bin/ternbox"));

    XSession session("ternbox-package-desktop");
    // The process id in the suffix keeps this value apart from other runs at the same time.
    ASSERT_TRUE(session.start({{"TERNBOX_VCAM_SUFFIX", "_pkg" + std::to_string(getpid())}}))
        << "no X server could be started";
    const Environment& env = session.env();
    {
        // The program's handle exists only inside this block, so it is gone before the package is
        // removed.
        const auto program = session.startProgram({"/usr/bin/ternbox"}, "ternbox.log");
        const fs::path png = session.root() / "channel.png";
        const cv::Mat expected = cv::imread(TERNBOX_PLACEHOLDER_PNG, cv::IMREAD_COLOR);
        ASSERT_FALSE(expected.empty());
        // The first frames may come before the placeholder is in place.
        RunResult snapshot;
        double difference = -1;
        // Each try takes a fresh snapshot. The difference stays -1 until a picture of the expected
        // size is read, and 0 means an exact match. The wait also ends early when the program has
        // exited, which the checks below then report.
        const bool published = waitUntil(
            [&] {
                snapshot = runCommand(
                    {"/usr/bin/ternbox-vcamread", "snapshot", png.string(), "--wait-frame"}, env,
                    30s);
                const cv::Mat picture = cv::imread(png.string(), cv::IMREAD_COLOR);
                if (snapshot.exitCode == 0 && picture.size() == expected.size())
                    difference = cv::norm(picture, expected, cv::NORM_INF);
                return difference == 0.0 || !program->isRunning();
            },
            60s);
        ASSERT_TRUE(published) << "the program ended\n" << snapshot.output;
        EXPECT_EQ(difference, 0.0) << "the installed program does not publish the placeholder\n"
                                   << snapshot.output;
        // The GStreamer element, as GStreamer finds it without being told where.
        Environment plain = env;
        plain.erase("GST_PLUGIN_PATH");
        const RunResult inspect = runCommand({"gst-inspect-1.0", "ternboxsrc"}, plain, 60s);
        EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
        const fs::path frame = session.root() / "ternboxsrc.bgr";
        const RunResult read = runCommand({"gst-launch-1.0", "-q", "ternboxsrc", "num-buffers=1",
                                           "!", "filesink", "location=" + frame.string()},
                                          plain, 60s);
        EXPECT_EQ(read.exitCode, 0) << read.output;
        // One whole 640 x 480 frame at three bytes a pixel is 921600 bytes; a missing file counts
        // as 0.
        EXPECT_EQ(fs::exists(frame) ? fs::file_size(frame) : 0, 640u * 480u * 3u)
            << "ternboxsrc gave no whole frame";
        // The crash installer of the installed program found its reporter.
        EXPECT_TRUE(fs::exists(session.root() / "home/Documents/TernBox/crash" /
                               (".pending-" + std::to_string(program->pid()) + ".crash")));
        EXPECT_TRUE(program->isRunning());
    }

    // Removed explicitly so that the result can be checked; the guard's destructor then does
    // nothing.
    const RunResult removed = installed.remove();
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    for (const char* path : {"/usr/bin/ternbox", "/usr/lib/ternbox", "/usr/share/ternbox",
                             "/usr/share/applications/ternbox.desktop"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " is left after removal";
    const RunResult status = run({"dpkg-query", "-W", "-f=${Status}", "ternbox"});
    // After the purge, dpkg-query either no longer knows the package or reports another status;
    // neither output contains this phrase.
    EXPECT_FALSE(contains(status.output, "install ok installed")) << status.output;
}

}  // namespace
