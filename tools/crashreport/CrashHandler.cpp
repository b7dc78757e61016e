/*
 * Installs handlers for five fatal signals that write a plain-text crash report and then let the
 * process die by the same signal. arm copies every setting into the static HandlerState g, maps an
 * alternate signal stack, primes the unwinder and installs onCrash; disarm restores the previous
 * handlers and stack. In onCrash only the first crashing thread reports: it walks the stack,
 * writes the report into the file opened in advance or a new file in the fallback folder, starts
 * the reporter on it, and re-raises. The handler path works in fixed buffers only, without
 * allocating or locking.
 */
#include "CrashHandler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include "DetachedProcess.h"
#include "SafeWriter.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Enough for the handler's own frames and the deepest stack worth reading.
constexpr int kMaxFrames = 160;
// At most this many frames, counted from the faulting one, go into the report.
constexpr int kReportedFrames = 128;
// A minimum; installAltStack raises it to four times SIGSTKSZ when that is larger.
constexpr size_t kAltStackSize = 128 * 1024;

// Everything the handler touches lives here, filled before the handlers are installed: a
// handler may neither allocate nor take locks.
struct HandlerState {
    char appName[64];
    char version[64];
    char reporter[PATH_MAX];
    char folder[PATH_MAX];
    char fallbackFolder[PATH_MAX];
    // pendingPath names the file behind pendingFd, opened before any crash; after arm the handler
    // or disarm closes it.
    char pendingPath[PATH_MAX];
    int pendingFd = -1;

    // Indexed like kSignals, so disarm restores each signal's own action.
    struct sigaction previous[kSignalCount];
    void* altStack = nullptr;
    size_t altStackMapped = 0;
    stack_t previousAltStack{};

    char reportPath[PATH_MAX];
    // Scratch copy of a path that makeFolders cuts at each slash.
    char dirBuffer[PATH_MAX];
    uintptr_t frames[kMaxFrames];
    int frameCount = 0;
    // Index in frames of the faulting instruction; it stays 0 when pcFound is false, and the whole
    // walk, handler frames included, is reported.
    int firstFrame = 0;
    bool pcFound = false;
};

// Written by arm and disarm, and during a crash only by the one thread that won reportingThread.
HandlerState g;
std::atomic<bool> armed{false};
// The thread writing the report; 0 while no thread has crashed.
std::atomic<pid_t> reportingThread{0};

// The terminator must fit too: a 64-character name into 64 bytes fails.
bool copyInto(char* out, size_t capacity, const std::string& text) {
    if (text.size() >= capacity)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// A bounded string builder over a fixed array.
class FixedText {
public:
    FixedText(char* out, size_t capacity) : out_(out), capacity_(capacity) { out_[0] = '\0'; }
    FixedText& text(const char* s) {
        while (*s)
            put(*s++);
        return *this;
    }
    // Digits are produced from the least significant end and then reversed; width is a minimum, so
    // 7 with width 2 gives "07" and 2024 with width 2 gives "2024".
    FixedText& number(uint64_t value, int width) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < width && n < int(sizeof digits))
            digits[n++] = '0';
        while (n > 0)
            put(digits[--n]);
        return *this;
    }
    bool ok() const { return !overflow_; }

private:
    void put(char c) {
        // One byte stays for the terminator; after an overflow further characters are dropped and
        // ok() reports false.
        if (used_ + 1 >= capacity_) {
            overflow_ = true;
            return;
        }
        out_[used_++] = c;
        out_[used_] = '\0';
    }
    char* out_;
    size_t capacity_;
    size_t used_ = 0;
    bool overflow_ = false;
};

struct CivilTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// UTC calendar time without gmtime, which is not async-signal-safe (days-to-civil arithmetic
// of the proleptic Gregorian calendar).
CivilTime civilTime(int64_t epochSeconds) {
    // Floor division: -1 s gives days -1 and rest 86399, that is 23:59:59 of the previous day.
    int64_t days = epochSeconds / 86400;
    int64_t rest = epochSeconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01 so the leap day ends each year; an era is one 400-year cycle of
    // 146097 days. For 0 s: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp
    // 10, giving day 1, month 1, year 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = unsigned(dayOfYear - (153 * mp + 2) / 5 + 1);
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, unsigned(rest / 3600), unsigned(rest / 60 % 60), unsigned(rest % 60)};
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
    }
    return "?";
}

// The sender codes are checked first because they can come with any signal.
const char* codeName(int sig, int code) {
    switch (code) {
        case SI_USER:
            return "SI_USER";
        case SI_TKILL:
            return "SI_TKILL";
        case SI_QUEUE:
            return "SI_QUEUE";
    }
    switch (sig) {
        case SIGSEGV:
            switch (code) {
                case SEGV_MAPERR:
                    return "SEGV_MAPERR";
                case SEGV_ACCERR:
                    return "SEGV_ACCERR";
            }
            break;
        case SIGBUS:
            switch (code) {
                case BUS_ADRALN:
                    return "BUS_ADRALN";
                case BUS_ADRERR:
                    return "BUS_ADRERR";
                case BUS_OBJERR:
                    return "BUS_OBJERR";
            }
            break;
        case SIGILL:
            switch (code) {
                case ILL_ILLOPC:
                    return "ILL_ILLOPC";
                case ILL_ILLOPN:
                    return "ILL_ILLOPN";
                case ILL_ILLADR:
                    return "ILL_ILLADR";
                case ILL_ILLTRP:
                    return "ILL_ILLTRP";
                case ILL_PRVOPC:
                    return "ILL_PRVOPC";
                case ILL_PRVREG:
                    return "ILL_PRVREG";
                case ILL_COPROC:
                    return "ILL_COPROC";
                case ILL_BADSTK:
                    return "ILL_BADSTK";
            }
            break;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return "FPE_INTDIV";
                case FPE_INTOVF:
                    return "FPE_INTOVF";
                case FPE_FLTDIV:
                    return "FPE_FLTDIV";
                case FPE_FLTOVF:
                    return "FPE_FLTOVF";
                case FPE_FLTUND:
                    return "FPE_FLTUND";
                case FPE_FLTRES:
                    return "FPE_FLTRES";
                case FPE_FLTINV:
                    return "FPE_FLTINV";
                case FPE_FLTSUB:
                    return "FPE_FLTSUB";
            }
            break;
    }
    return "?";
}

// On other architectures this gives 0, which no collected frame can equal, so pcFound stays false.
uintptr_t faultingPc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Called once per frame by _Unwind_Backtrace; it stops the walk at kMaxFrames or at a zero
// address.
_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void*) {
    if (g.frameCount >= kMaxFrames)
        return _URC_END_OF_STACK;
    int beforeInstruction = 0;
    const uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip == 0)
        return _URC_END_OF_STACK;  // the outermost frame's return address
    g.frames[g.frameCount++] = ip;
    return _URC_NO_REASON;
}

// Walks the stack through the signal frame into the crashed code, and skips the handler's own
// frames: the report starts at the faulting instruction.
void collectFrames(void* context) {
    g.frameCount = 0;
    g.firstFrame = 0;
    g.pcFound = false;
    _Unwind_Backtrace(collectFrame, nullptr);
    const uintptr_t pc = faultingPc(context);
    // The first frame equal to the faulting pc starts the report, leaving out the handler's and
    // unwinder's frames above it.
    for (int i = 0; i < g.frameCount; ++i) {
        if (g.frames[i] == pc) {
            g.firstFrame = i;
            g.pcFound = true;
            return;
        }
    }
}

// Creates each missing folder along the path with mode 0700; starting one byte in skips the
// leading slash of an absolute path. Existing folders are accepted, and the final stat makes sure
// the path is a folder.
bool makeFolders(const char* path) {
    FixedText copy(g.dirBuffer, sizeof g.dirBuffer);
    copy.text(path);
    if (!copy.ok())
        return false;
    for (char* p = g.dirBuffer + 1;; ++p) {
        const bool end = *p == '\0';
        if (*p == '/' || end) {
            *p = '\0';
            if (mkdir(g.dirBuffer, 0700) != 0 && errno != EEXIST)
                return false;
            if (end)
                break;
            *p = '/';
        }
    }
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// "<folder>/<app>-YYYYMMDD-HHMMSS-<pid>.crash" in g.reportPath.
bool makeReportPath(const char* folder, const timespec& now) {
    const CivilTime t = civilTime(now.tv_sec);
    FixedText path(g.reportPath, sizeof g.reportPath);
    path.text(folder).text("/").text(g.appName).text("-");
    path.number(uint64_t(t.year), 4).number(t.month, 2).number(t.day, 2).text("-");
    path.number(t.hour, 2).number(t.minute, 2).number(t.second, 2).text("-");
    // Width 1 prints the pid with no padding, so 4321 gives "4321".
    path.number(uint64_t(getpid()), 1).text(".crash");
    return path.ok();
}

void copyFile(SafeWriter& out, const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    out.file(fd);
    close(fd);
}

// Returns the result of flush, so the caller knows whether the whole report reached the file.
bool writeReport(int fd, int sig, const siginfo_t* info, const timespec& now) {
    SafeWriter out(fd);
    const pid_t pid = getpid();
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const CivilTime t = civilTime(now.tv_sec);

    out.line("crash report 1");
    out.text("app: ").line(g.appName);
    out.text("version: ").line(g.version);
    out.text("signal: ").decimal(int64_t(sig)).text(" ").line(signalName(sig));
    out.text("code: ").decimal(int64_t(info->si_code)).text(" ").line(codeName(sig, info->si_code));
    // A signal sent by a process (kill, abort) carries its sender instead of an address.
    if (info->si_code <= 0)
        out.text("sender: ").decimal(int64_t(info->si_pid)).line("");
    else
        out.text("address: ").hex(uintptr_t(info->si_addr)).line("");
    out.text("pid: ").decimal(int64_t(pid)).line("");
    out.text("thread: ").decimal(int64_t(tid)).line("");
    out.text("thread name: ");
    copyFile(out, "/proc/thread-self/comm");  // ends with a newline
    out.text("main thread: ").line(tid == pid ? "yes" : "no");
    out.text("time: ").decimal(uint64_t(t.year), 4).text("-").decimal(t.month, 2).text("-");
    out.decimal(t.day, 2).text(" ").decimal(t.hour, 2).text(":").decimal(t.minute, 2).text(":");
    out.decimal(t.second, 2).line(" UTC");
    out.text("pc found: ").line(g.pcFound ? "yes" : "no");

    // Frames from the faulting one onwards, capped at 128 of the up to 160 collected.
    int count = g.frameCount - g.firstFrame;
    if (count > kReportedFrames)
        count = kReportedFrames;
    out.text("frames: ").decimal(int64_t(count)).line("");
    for (int i = 0; i < count; ++i)
        out.hex(g.frames[g.firstFrame + i], 16).line("");
    out.line("maps:");
    copyFile(out, "/proc/self/maps");
    return out.flush();
}

// Writes the report into the file opened ahead, or, when that fails, into a new file in the
// runtime folder. Returns the report's path, or null when no file could take it.
const char* writeReportSomewhere(int sig, const siginfo_t* info) {
    // The same time names the file and fills its "time:" line.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (g.pendingFd >= 0) {
        const bool written = writeReport(g.pendingFd, sig, info, now);
        close(g.pendingFd);
        g.pendingFd = -1;
        if (written) {
            if (makeReportPath(g.folder, now) && rename(g.pendingPath, g.reportPath) == 0)
                return g.reportPath;
            // When the rename fails, the report stays under its pending name.
            return g.pendingPath;
        }
        // A partly written pending file is removed before trying the fallback folder.
        unlink(g.pendingPath);
    }
    if (!makeFolders(g.fallbackFolder) || !makeReportPath(g.fallbackFolder, now))
        return nullptr;
    // O_EXCL: an existing file of the same name is never overwritten; the report is then lost.
    const int fd = open(g.reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    const bool written = writeReport(fd, sig, info, now);
    close(fd);
    return written ? g.reportPath : nullptr;
}

// Lets the process end by |sig| as if no handler had been there: the signal is sent again to
// this thread and delivered when the handler returns.
void dieBy(int sig) {
    // The default action goes back first, so the re-sent signal ends the process instead of
    // entering onCrash again. The signal stays blocked while the handler runs and is delivered
    // when it returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

void onCrash(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t reporting = 0;
    // On failure reporting holds the thread that already claimed the report.
    if (!reportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting == self) {
            // The handler itself crashed: end without a report.
            dieBy(sig);
            return;
        }
        // Another thread is writing its report; the process dies when it is done.
        for (;;)
            pause();
    }
    collectFrames(context);
    if (const char* report = writeReportSomewhere(sig, info))
        spawnDetached(g.reporter, report);
    // errno is put back before re-raising, as the handler may have changed it while reporting.
    errno = savedErrno;
    dieBy(sig);
}

// The size is the larger of 128 KiB and four times SIGSTKSZ, rounded up to whole pages; with
// 4096-byte pages and a SIGSTKSZ of 8192, 131072 bytes are used and 135168 mapped with the guard
// page.
bool installAltStack() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = kAltStackSize;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    if (minimum > 0 && size < size_t(minimum) * 4)
        size = size_t(minimum) * 4;
    size = (size + page - 1) / page * page;
    // One inaccessible page below the stack: an overflow of the handler itself faults instead
    // of writing over whatever lies below.
    void* mapped =
        mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    mprotect(mapped, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapped) + page;
    stack.ss_size = size;
    // The previous alternate stack is kept so disarm can put it back.
    if (sigaltstack(&stack, &g.previousAltStack) != 0) {
        munmap(mapped, size + page);
        return false;
    }
    g.altStack = mapped;
    g.altStackMapped = size + page;
    return true;
}

}  // namespace

// Succeeds once until disarm; a setting too long for its buffer or a failed stack leaves nothing
// armed. installAltStack comes last in the chain, so a rejected setting maps no stack.
bool CrashHandler::arm(const CrashSettings& settings) {
    if (armed.exchange(true))
        return false;
    if (!copyInto(g.appName, sizeof g.appName, settings.appName) ||
        !copyInto(g.version, sizeof g.version, settings.version) ||
        !copyInto(g.reporter, sizeof g.reporter, settings.reporter) ||
        !copyInto(g.folder, sizeof g.folder, settings.folder) ||
        !copyInto(g.fallbackFolder, sizeof g.fallbackFolder, settings.fallbackFolder) ||
        !copyInto(g.pendingPath, sizeof g.pendingPath, settings.pendingPath) ||
        !installAltStack()) {
        armed = false;
        return false;
    }
    g.pendingFd = settings.pendingFd;
    reportingThread = 0;
    // The first walk loads and sets up the unwinder, which must not happen inside a handler.
    g.frameCount = 0;
    // The walk's frames are thrown away; it only makes the unwinder ready before any crash.
    _Unwind_Backtrace(collectFrame, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_ONSTACK runs the handler on the alternate stack, so a crash from a stack overflow can
    // still be reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g.previous[i]);
    return true;
}

// Handlers are restored before the stack they run on is unmapped. A pending file that was never
// needed is closed and removed.
void CrashHandler::disarm() {
    if (!armed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g.previous[i], nullptr);
    if (g.altStack) {
        stack_t current{};
        sigaltstack(&g.previousAltStack, &current);
        munmap(g.altStack, g.altStackMapped);
        g.altStack = nullptr;
    }
    if (g.pendingFd >= 0) {
        close(g.pendingFd);
        unlink(g.pendingPath);
        g.pendingFd = -1;
    }
    armed = false;
}
