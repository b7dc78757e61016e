// A small program that installs the crash handlers and then crashes the way its first argument
// says, in functions whose names and source file the crash tests look for in the reports.
// Usage: crash_target HOW REPORT_FOLDER REPORTER
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>

#include "CrashMainInstaller.h"
#include "WideString.h"

// The crash functions have external linkage, so their DWARF carries full C++ names.
[[gnu::noipa]] void crashBySegv() {
    // The pointer itself is volatile: the compiler may not see that it is null.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Maps a page past the end of an empty file: touching it raises SIGBUS.
[[gnu::noipa]] void crashByBus(const std::string& folder) {
    const std::string path = folder + "/empty-file";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        std::exit(3);
    *static_cast<volatile char*>(page) = 1;
}

[[gnu::noipa]] void crashByIll() {
    __builtin_trap();
}

// Always inlined, so the report has to show an inlined frame for it.
[[gnu::always_inline]] inline int divideInline(int dividend, int divisor) {
    return dividend / divisor;
}

[[gnu::noipa]] int crashByFpe(int zero) {
    return divideInline(7, zero);
}

[[gnu::noipa]] void crashByAbort() {
    std::abort();
}

[[gnu::noipa]] int recurseForever(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0)
        return 0;
    return recurseForever(depth + 1) + frame[0];
}

[[gnu::noipa]] void crashInWorker() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 2;
}

namespace {

void runWorker() {
    std::thread worker([] {
        pthread_setname_np(pthread_self(), "crash-worker");
        crashInWorker();
    });
    worker.join();
}

// Two threads crash at the same moment: one report, one reporter.
void crashTwoThreads() {
    std::latch start(2);
    auto crash = [&start] {
        start.arrive_and_wait();
        crashBySegv();
    };
    std::thread first(crash), second(crash);
    first.join();
    second.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: crash_target HOW REPORT_FOLDER REPORTER\n");
        return 2;
    }
    const std::string how = argv[1];
    CrashMainInstaller installer;
    installer.setAppInfo(L"CrashTarget", L"1.1.8.01");
    installer.setSentinelPath(wideFromUtf8(argv[3]).c_str(), nullptr);
    installer.setReportFolder(wideFromUtf8(argv[2]).c_str());
    const bool installed = installer.install();
    std::printf("installed: %s\n", installed ? "yes" : "no");
    std::fflush(stdout);

    if (how == "SIGSEGV")
        crashBySegv();
    else if (how == "SIGBUS")
        crashByBus(argv[2]);
    else if (how == "SIGILL")
        crashByIll();
    else if (how == "SIGFPE")
        return crashByFpe(argc - 4);
    else if (how == "SIGABRT")
        crashByAbort();
    else if (how == "overflow")
        return recurseForever(argc);
    else if (how == "worker")
        runWorker();
    else if (how == "two-threads")
        crashTwoThreads();
    else if (how != "none")
        return 2;
    std::printf("still running\n");
    return 0;
}
