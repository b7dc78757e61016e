// Crashes for real: a small program that links the crash-report library (and TernBox itself)
// dies by each crash signal, and the tests read what is left behind: the raw report in the
// report folder, the reporter's symbolised text beside it, and the reporter's window on a real
// X server (Xvfb).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reporter windows are found by this exact title, the same one the dialog unit test checks.
constexpr const char* kReporterTitle = "TernBox 崩溃报告";

// Reads the file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files in |folder| whose names end with |suffix|.
std::vector<fs::path> filesEndingWith(const fs::path& folder, const std::string& suffix) {
    // The error_code overload means a missing folder yields no entries instead of throwing, so
    // callers get an empty list.
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The size check comes first so that the offset name.size() - suffix.size() cannot wrap
        // around.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(entry.path());
    }
    return found;
}

// Names starting with a dot are left out, such as the ".pending-<pid>.crash" file that is opened
// ahead of a crash, so only finished reports are counted.
std::vector<fs::path> reportsIn(const fs::path& folder) {
    std::vector<fs::path> reports;
    for (const auto& path : filesEndingWith(folder, ".crash"))
        if (path.filename().string()[0] != '.')
            reports.push_back(path);
    return reports;
}

// The lines of the symbolised stack, without the source excerpts.
std::vector<std::string> stackLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inStack = false;
    while (std::getline(in, line)) {
        if (line == "Stack of the crashing thread:")
            inStack = true;
        else if (line == "Loaded objects:")
            break;
        else if (inStack &&
                 (line.rfind("#", 0) == 0 || line.find("inlined into") != std::string::npos))
            lines.push_back(line);
    }
    return lines;
}

bool anyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
    // regex_search matches anywhere in the line, so a pattern only pins the start of the line when
    // it begins with ^.
    const std::regex re(pattern);
    for (const auto& line : lines)
        if (std::regex_search(line, re))
            return true;
    return false;
}

// Joins the lines back together for failure messages.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// One X session and one window probe serve the whole suite. Each test gets its own folder under
// the session root.
class CrashReports : public ::testing::Test {
protected:
    // An ASSERT here only leaves this function, so ready_ stays false. SetUp checks ready_, which
    // makes every test fail with a message instead of using a null probe.
    static void SetUpTestSuite() {
        session_ = std::make_unique<XSession>("ternbox-crash");
        ASSERT_TRUE(session_->start({{"TERNBOX_DEBUG", "1"}})) << "no X server could be started";
        // Reporter windows come and go while the probe looks at them: a window gone between
        // listing and reading it is not an error of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        probe_ = std::make_unique<X11Probe>(session_->display());
        // Waits up to 10 s, checking every 50 ms, for the probe's connection to the display.
        ASSERT_TRUE(waitUntil([&] { return probe_->isOpen(); }, 10s, 50ms));
        root_ = session_->root();
        env_ = session_->env();
        ready_ = true;
    }

    static void TearDownTestSuite() {
        // Reporters still open lose their display with the X server and end.
        probe_.reset();
        session_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(ready_) << "the X server could not be started";
        // Every test starts with no reporter on screen.
        ASSERT_TRUE(closeReporterWindows());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised names hold '/'. For example,
        // "Signals/CrashBySignal.LeavesSymbolisedReportAndShowsIt/SIGSEGV" becomes a single folder
        // name once each '/' is replaced with '_'.
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir_ = root_ / name;
        fs::create_directories(dir_);
    }

    struct Run {
        // Empty when the wait ran out before the program ended.
        std::optional<int> exitCode;
        pid_t pid = -1;
        std::string output;
    };

    // Runs the crash program to its end (or its crash).
    Run runTarget(const std::string& how, const fs::path& folder,
                  const std::string& reporter = TERNBOX_CRASHREPORT,
                  std::map<std::string, std::string> env = {}) {
        // An empty map stands for the session's environment. A caller's own map, such as the
        // headless one, replaces it as a whole.
        if (env.empty())
            env = env_;
        const fs::path log = dir_ / ("target-" + how + ".log");
        // The crash program gets the crash mode, the report folder and the reporter path as
        // arguments, and its output goes to a per-mode log in the test folder.
        ChildProcess target({CRASH_TARGET, how, folder.string(), reporter},
                            ChildProcess::logged(env, log.string()));
        Run run;
        run.pid = target.pid();
        // The log is read only after the wait, so it holds everything the program wrote before it
        // ended.
        run.exitCode = target.wait(60s);
        run.output = readFile(log);
        return run;
    }

    // Only viewable windows count, so a titled window that is unmapped or being closed is ignored.
    static std::vector<XID> reporterWindows() {
        std::vector<XID> shown;
        for (XID window : probe_->windowsNamed(kReporterTitle))
            if (probe_->isViewable(window))
                shown.push_back(window);
        return shown;
    }

    // Asks each window to close, then waits up to 10 s until none is viewable. It returns false if
    // one stays.
    static bool closeReporterWindows() {
        for (XID window : reporterWindows())
            probe_->requestClose(window);
        return waitUntil([] { return reporterWindows().empty(); }, 10s);
    }

    // Waits for the reporter to show |report| and returns its symbolised text.
    std::string shownText(const fs::path& report) {
        // The symbolised text sits beside the raw report under the same stem, for example X.crash
        // becomes X.txt.
        const fs::path text = fs::path(report).replace_extension(".txt");
        // Both a reporter window on screen and the text file are required. On timeout an empty
        // string is returned, so the caller's later matches fail as well.
        const bool shown =
            waitUntil([&] { return !reporterWindows().empty() && fs::exists(text); }, 30s);
        EXPECT_TRUE(shown) << "the reporter did not show " << report;
        return shown ? readFile(text) : std::string();
    }

    // Shared by all tests of the suite; only dir_ is per test.
    static inline bool ready_ = false;
    static inline fs::path root_;
    static inline std::map<std::string, std::string> env_;
    static inline std::unique_ptr<XSession> session_;
    static inline std::unique_ptr<X11Probe> probe_;
    fs::path dir_;
};

// One crash mode: the argument passed to the crash program, the signal it must die by, and the
// expected signal code name.
struct CrashCase {
    const char* how;
    int signal;
    const char* code;
    // The function the report must name, with the source file, as a stack line pattern.
    const char* frame;
};

class CrashBySignal : public CrashReports, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashBySignal, LeavesSymbolisedReportAndShowsIt) {
    const CrashCase& c = GetParam();
    const fs::path folder = dir_ / "data" / "crash";
    const Run run = runTarget(c.how, folder);
    ASSERT_TRUE(run.exitCode) << "the program did not end";
    // For example, SIGSEGV (11) must give exit code 139. This means the signal is raised again
    // after the report is written, rather than the program exiting normally.
    EXPECT_EQ(*run.exitCode, 128 + c.signal) << "it must die by the original signal\n"
                                             << run.output;
    // The crash program prints whether the handlers were installed.
    EXPECT_NE(run.output.find("installed: yes"), std::string::npos) << run.output;

    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    // The expected name is the program name, a group of eight digits, a group of six digits, and
    // the pid of the run.
    EXPECT_TRUE(std::regex_match(
        reports[0].filename().string(),
        std::regex("CrashTarget-[0-9]{8}-[0-9]{6}-" + std::to_string(run.pid) + "\\.crash")))
        << reports[0];
    EXPECT_TRUE(filesEndingWith(folder, ".pending-" + std::to_string(run.pid) + ".crash").empty())
        << "the file opened ahead must have become the report";
    struct stat info;
    ASSERT_EQ(::stat(reports[0].c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, and nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "reports are the user's own";

    const std::string raw = readFile(reports[0]);
    // For these cases the mode string is also the signal name that follows the number.
    EXPECT_NE(raw.find("signal: " + std::to_string(c.signal) + " " + c.how), std::string::npos);
    // The leading space and the trailing newline tie the match to the name column of the code
    // line.
    EXPECT_NE(raw.find(std::string(" ") + c.code + "\n"), std::string::npos) << raw.substr(0, 400);
    EXPECT_NE(raw.find("version: 1.1.8.01\n"), std::string::npos);
    // Each of these modes crashes on the main thread.
    EXPECT_NE(raw.find("main thread: yes\n"), std::string::npos);

    const std::string text = shownText(reports[0]);
    const auto stack = stackLines(text);
    EXPECT_TRUE(anyLineMatches(stack, c.frame)) << "no frame like " << c.frame << " in\n"
                                                << joined(stack);
    // main must appear as well, so the walk has to go past the crashing frame.
    EXPECT_TRUE(anyLineMatches(stack, R"(in main at .*CrashTarget\.cpp:[0-9]+)")) << joined(stack);
    EXPECT_NE(text.find(std::string("Signal: ") + c.how + " (" + c.code + ")"), std::string::npos)
        << text.substr(0, 300);

    const auto windows = reporterWindows();
    // Exactly one window for one crash, and it must have at least a readable size.
    ASSERT_EQ(windows.size(), 1u);
    const auto geometry = probe_->geometry(windows[0]);
    EXPECT_GE(geometry.width, 400);
    EXPECT_GE(geometry.height, 300);
    // The window must go away when it is asked to close.
    EXPECT_TRUE(closeReporterWindows()) << "closing the dialog must end the reporter";
}

// The last argument names each instance after its signal, which also ends up in the per-test
// folder name.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashBySignal,
    ::testing::Values(
        CrashCase{"SIGSEGV", SIGSEGV, "SEGV_MAPERR",
                  R"(^#0 .* in crashBySegv\(\) at .*CrashTarget\.cpp:[0-9]+)"},
        CrashCase{"SIGBUS", SIGBUS, "BUS_ADRERR",
                  R"(^#0 .* in crashByBus\(.*\) at .*CrashTarget\.cpp:[0-9]+)"},
        CrashCase{"SIGILL", SIGILL, "ILL_ILLOPN",
                  R"(^#0 .* in crashByIll\(\) at .*CrashTarget\.cpp:[0-9]+)"},
        // The division is inlined: the innermost frame names it, the next line its caller.
        CrashCase{"SIGFPE", SIGFPE, "FPE_INTDIV",
                  R"(^#0 .* in divideInline\(int, int\) at .*CrashTarget\.cpp:[0-9]+)"},
        CrashCase{"SIGABRT", SIGABRT, "SI_TKILL",
                  R"(^#[1-9] .* in crashByAbort\(\) at .*CrashTarget\.cpp:[0-9]+)"}),
    [](const auto& info) { return std::string(info.param.how); });

TEST_F(CrashReports, InlinedCallNamesTheFunctionItWasInlinedInto) {
    const fs::path folder = dir_ / "crash";
    runTarget("SIGFPE", folder);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    const auto stack = stackLines(shownText(reports[0]));
    ASSERT_GE(stack.size(), 2u);
    // The order matters: the inlined function comes first, and the very next stack line names
    // crashByFpe as the function it was inlined into.
    EXPECT_TRUE(std::regex_search(stack[0], std::regex(R"(^#0 .* in divideInline\(int, int\))")))
        << joined(stack);
    EXPECT_TRUE(std::regex_search(
        stack[1], std::regex(R"(^\s+inlined into crashByFpe\(int\) at .*CrashTarget\.cpp:[0-9]+)")))
        << joined(stack);
}

TEST_F(CrashReports, ReporterPrintsTheShownTextAndRejectsOtherFiles) {
    const fs::path folder = dir_ / "crash";
    runTarget("SIGILL", folder);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string shown = shownText(reports[0]);
    // --print must write exactly the text the window was given.
    const RunResult printed =
        runCommand({TERNBOX_CRASHREPORT, "--print", reports[0].string()}, env_, 30s);
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(printed.output, shown);

    const fs::path other = dir_ / "notes.crash";
    std::ofstream(other) << "not a crash report\n";
    const RunResult rejected = runCommand({TERNBOX_CRASHREPORT, other.string()}, env_, 30s);
    // A file that is not a report must give exit code 1 and leave no .txt beside it. Running with
    // no argument must give exit code 2.
    EXPECT_EQ(rejected.exitCode, 1) << rejected.output;
    EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));
    EXPECT_EQ(runCommand({TERNBOX_CRASHREPORT}, env_, 30s).exitCode, 2);
}

TEST_F(CrashReports, CrashInWorkerThreadReportsThatThreadsStack) {
    const fs::path folder = dir_ / "crash";
    const Run run = runTarget("worker", folder);
    ASSERT_EQ(run.exitCode, 128 + SIGSEGV);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = shownText(reports[0]);
    // The thread line must name the worker thread and say that it is not the main thread.
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(Thread: [0-9]+ "crash-worker" \(not the main thread\))")))
        << text.substr(0, 400);
    const auto stack = stackLines(text);
    EXPECT_TRUE(anyLineMatches(stack, R"(^#0 .* in crashInWorker\(\) at .*CrashTarget\.cpp)"))
        << joined(stack);
    // The main thread meanwhile waits in main; its stack is not the one reported.
    EXPECT_FALSE(anyLineMatches(stack, R"( in main at )")) << joined(stack);
}

TEST_F(CrashReports, StackOverflowStillLeavesReport) {
    const fs::path folder = dir_ / "crash";
    const Run run = runTarget("overflow", folder);
    ASSERT_EQ(run.exitCode, 128 + SIGSEGV);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u) << "the handler must run on its own stack";
    const auto stack = stackLines(shownText(reports[0]));
    EXPECT_TRUE(anyLineMatches(stack, R"(^#0 .* in recurseForever\(int\) at .*CrashTarget\.cpp)"))
        << joined(stack);
    // The walk stops at a bounded depth instead of following the whole recursion.
    EXPECT_LE(stack.size(), 200u);
}

TEST_F(CrashReports, UnwritableDataFolderSendsReportToRuntimeFolder) {
    // A file where the data folder should be: not even root can create folders below it.
    std::ofstream(dir_ / "blocked") << "not a folder";
    const fs::path folder = dir_ / "blocked" / "crash";
    // This runtime folder is shared with other tests in the session, so the count taken before the
    // run is the baseline.
    const fs::path runtime = root_ / "run" / "CrashTarget" / "crash";
    const auto before = reportsIn(runtime).size();
    const Run run = runTarget("SIGSEGV", folder);
    ASSERT_EQ(run.exitCode, 128 + SIGSEGV);
    EXPECT_NE(run.output.find("cannot write reports into"), std::string::npos) << run.output;
    const auto reports = reportsIn(runtime);
    ASSERT_EQ(reports.size(), before + 1) << "the report must go to the runtime folder";
    struct stat info;
    ASSERT_EQ(::stat(runtime.c_str(), &info), 0);
    // The fallback folder must be private to the user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Reports from earlier tests may still be in the runtime folder, so the newest one by
    // modification time is taken as this run's report.
    fs::path newest = reports[0];
    for (const auto& r : reports)
        if (fs::last_write_time(r) > fs::last_write_time(newest))
            newest = r;
    EXPECT_TRUE(anyLineMatches(stackLines(shownText(newest)), R"(in crashBySegv\(\) at )"));
}

TEST_F(CrashReports, TwoThreadsCrashingTogetherMakeOneReportAndOneReporter) {
    const fs::path folder = dir_ / "crash";
    const Run run = runTarget("two-threads", folder);
    ASSERT_EQ(run.exitCode, 128 + SIGSEGV);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    // Waits until the first reporter is showing before the pause below.
    shownText(reports[0]);
    // A second reporter would show up within this time.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(reporterWindows().size(), 1u);
}

TEST_F(CrashReports, MissingReporterLeavesProgramRunningWithoutHandlers) {
    const fs::path folder = dir_ / "crash";
    // The reporter path points to a file that does not exist, so the installer must give up
    // without stopping the program.
    const Run run = runTarget("none", folder, (dir_ / "no-such-reporter").string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("installed: no"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("still running"), std::string::npos) << run.output;
    const std::regex diagnostic("CrashMainInstaller.*no crash reporter at \".*no-such-reporter\"");
    // Counts the matches so the diagnostic must appear exactly once, not once per attempt.
    const auto lines =
        std::distance(std::sregex_iterator(run.output.begin(), run.output.end(), diagnostic),
                      std::sregex_iterator());
    EXPECT_EQ(lines, 1) << run.output;

    // Without handlers a crash is the system's default: no report, no reporter.
    const Run crash = runTarget("SIGSEGV", folder, (dir_ / "no-such-reporter").string());
    EXPECT_EQ(crash.exitCode, 128 + SIGSEGV);
    EXPECT_TRUE(reportsIn(folder).empty());
    EXPECT_TRUE(reporterWindows().empty());
}

TEST_F(CrashReports, ReportNeverShownIsShownAtNextStart) {
    const fs::path folder = dir_ / "crash";
    auto headless = env_;
    // Without DISPLAY the reporter cannot show its window, so no .txt is written.
    headless.erase("DISPLAY");
    ASSERT_EQ(runTarget("SIGSEGV", folder, TERNBOX_CRASHREPORT, headless).exitCode, 128 + SIGSEGV);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    const fs::path text = fs::path(reports[0]).replace_extension(".txt");
    // The reporter, without a display, leaves the report unseen.
    std::this_thread::sleep_for(2s);
    ASSERT_FALSE(fs::exists(text));

    // A clean start with a display must find the unseen report and show it, which writes its .txt.
    const Run next = runTarget("none", folder);
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_TRUE(anyLineMatches(stackLines(shownText(reports[0])), R"(in crashBySegv\(\) at )"));
    ASSERT_TRUE(closeReporterWindows());

    // Once shown, it is not offered again.
    ASSERT_EQ(runTarget("none", folder).exitCode, 0);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(reporterWindows().empty());
}

// TernBox itself: the crash installer is in place once the window is up.
TEST_F(CrashReports, TernBoxCrashLeavesReportInItsDataFolder) {
    // A value unique to this test process, so runs of this test do not collide.
    auto env = env_;
    env["TERNBOX_VCAM_SUFFIX"] = "_crash" + std::to_string(getpid());
    // HOME is redirected, so the data folder lands under the test folder at
    // home/Documents/TernBox/crash.
    env["HOME"] = (dir_ / "home").string();
    fs::create_directories(dir_ / "home");
    ChildProcess program({TERNBOX_EXE}, ChildProcess::logged(env, (dir_ / "ternbox.log").string()));
    ASSERT_TRUE(waitUntil(
        [] {
            const auto windows = probe_->windowsNamed("TernBox");
            return windows.size() == 1 && probe_->isViewable(windows[0]);
        },
        60s))
        << readFile(dir_ / "ternbox.log");
    const fs::path folder = dir_ / "home" / "Documents" / "TernBox" / "crash";
    // While the window is up, before any crash, exactly one pending file for this pid must already
    // exist.
    EXPECT_EQ(
        filesEndingWith(folder, ".pending-" + std::to_string(program.pid()) + ".crash").size(), 1u)
        << "the report file is opened ahead in the data folder";

    ::kill(program.pid(), SIGSEGV);
    ASSERT_EQ(program.wait(30s), 128 + SIGSEGV);
    const auto reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0].filename().string(),
                                 std::regex("TernBox-[0-9]{8}-[0-9]{6}-[0-9]+\\.crash")));
    const std::string text = shownText(reports[0]);
    EXPECT_NE(text.find("TernBox 1.1.8.01 crash report"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("Signal: SIGSEGV (SI_USER), sent by process " + std::to_string(getpid())),
              std::string::npos)
        << text.substr(0, 300);
    // The frames may have no source, so the stack only needs an object plus an offset or a Qt
    // library frame.
    EXPECT_TRUE(anyLineMatches(stackLines(text), R"(ternbox\+0x|libQt6)")) << text.substr(0, 2000);
}

// TernBox with no reporter beside it: everything else of the program's folder, linked.
TEST_F(CrashReports, TernBoxWithoutReporterKeepsRunning) {
    const fs::path bin = fs::path(TERNBOX_EXE).parent_path();
    const fs::path copy = dir_ / "bin";
    fs::create_directories(copy);
    // Everything except the reporter is linked in, so the missing reporter is the only difference.
    for (const auto& entry : fs::directory_iterator(bin)) {
        const std::string name = entry.path().filename().string();
        if (name == "ternbox-crashreport")
            continue;
        if (name == "ternbox")
            fs::copy_file(entry.path(), copy / name);  // its own folder is the one it runs from
        else
            fs::create_symlink(entry.path(), copy / name);
    }
    auto env = env_;
    env["TERNBOX_VCAM_SUFFIX"] = "_noreport" + std::to_string(getpid());
    env["HOME"] = (dir_ / "home").string();
    const fs::path log = dir_ / "ternbox.log";
    ChildProcess program({(copy / "ternbox").string()}, ChildProcess::logged(env, log.string()));
    ASSERT_TRUE(waitUntil(
        [] {
            const auto windows = probe_->windowsNamed("TernBox");
            return windows.size() == 1 && probe_->isViewable(windows[0]);
        },
        60s))
        << readFile(log);
    // Gives the program time after its window appears, so a late failure would still show before
    // the check.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program.isRunning());
    const std::string output = readFile(log);
    EXPECT_NE(
        output.find("no crash reporter at \"" + (copy / "ternbox-crashreport").string() + "\""),
        std::string::npos)
        << output;
    // No pending file in the data folder means no handlers were installed.
    EXPECT_FALSE(fs::exists(dir_ / "home" / "Documents" / "TernBox" / "crash" /
                            (".pending-" + std::to_string(program.pid()) + ".crash")));
    program.stop();
}

}  // namespace
