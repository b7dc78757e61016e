#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A raw crash report as the crash handler writes it: "key: value" lines, the crashing thread's
// stack addresses (the faulting instruction first, then return addresses), and the process's
// memory map at the time of the crash.
struct CrashReport {
    struct LoadedObject {
        uint64_t base = 0;
        std::string path;
    };

    std::string appName;
    std::string version;
    int signal = 0;
    std::string signalName;
    std::string codeName;
    uint64_t address = 0;
    long sender = 0;  // the process that sent the signal, 0 when the signal was a fault
    long pid = 0;
    long thread = 0;
    std::string threadName;
    bool mainThread = false;
    std::string time;
    // Whether the first frame is the faulting instruction itself rather than a return address.
    bool pcFound = false;
    std::vector<uint64_t> frames;
    std::string maps;

    // Nothing when |text| is not a crash report.
    static std::optional<CrashReport> parse(const std::string& text);
    static std::optional<CrashReport> load(const std::string& path);

    // Sent by another process (kill) rather than raised by a fault or by the program itself.
    bool sentByOtherProcess() const { return sender != 0 && sender != pid; }

    // The files with code mapped into the process, each with the address its first byte was mapped
    // at.
    std::vector<LoadedObject> loadedObjects() const;
};
