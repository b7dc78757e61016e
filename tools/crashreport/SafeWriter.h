#pragma once

#include <cstddef>
#include <cstdint>

// Formats text into a fixed buffer and writes it to a file descriptor with nothing but write(2):
// usable inside a signal handler, where neither malloc nor stdio may be called. Any failed write
// is remembered, so the caller can try another file.
class SafeWriter {
public:
    explicit SafeWriter(int fd) : fd_(fd) {}
    ~SafeWriter() { flush(); }
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    SafeWriter& text(const char* s);
    SafeWriter& bytes(const char* data, size_t size);
    SafeWriter& decimal(int64_t value);
    // Zero-padded to |width| digits.
    SafeWriter& decimal(uint64_t value, int width);
    // "0x" and lower-case digits, zero-padded to |width| digits.
    SafeWriter& hex(uintptr_t value, int width = 1);
    SafeWriter& line(const char* s) { return text(s).text("\n"); }
    // Copies what |fd| still has to read.
    SafeWriter& file(int fd);

    bool flush();
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    size_t used_ = 0;
    char buffer_[4096];
};
