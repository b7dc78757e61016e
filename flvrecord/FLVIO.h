#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The file an FLV recording is written to. After the first failed write (a full disk, a file
// size limit) it writes nothing more, so the file keeps a clean prefix of the recording.
class FLVIO {
public:
    FLVIO() = default;
    ~FLVIO();
    FLVIO(const FLVIO&) = delete;
    FLVIO& operator=(const FLVIO&) = delete;

    // Creates or truncates the file at the UTF-8 |path|.
    bool open(const std::string& path);
    // Returns |n| when all bytes were written, otherwise the number that reached the file.
    std::int64_t write(const void* bytes, std::int64_t n);
    std::int64_t seek(std::int64_t pos);
    std::int64_t tell();
    void close();

    bool isOpen() const { return fd_ >= 0; }
    // Safe to ask from any thread while another one writes.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    int fd_ = -1;
    std::atomic<bool> failed_{false};
};
