/*
 * Implements the formatting calls with hand-written loops instead of strlen, memcpy or printf, and
 * gathers the output in the fixed buffer. bytes() flushes only when the buffer is full; flush()
 * writes it out with write(2), retrying interrupted and short writes. Once a write fails ok_ stays
 * false, later flushes write nothing, and buffered text is discarded.
 */
#include "SafeWriter.h"

#include <unistd.h>
#include <cerrno>

SafeWriter& SafeWriter::text(const char* s) {
    size_t size = 0;
    // |s| must not be null.
    while (s[size])
        ++size;
    return bytes(s, size);
}

SafeWriter& SafeWriter::bytes(const char* data, size_t size) {
    while (size > 0) {
        // A failing flush drops the rest of this call's data.
        if (used_ == sizeof buffer_ && !flush())
            return *this;
        size_t take = sizeof buffer_ - used_;
        if (take > size)
            take = size;
        for (size_t i = 0; i < take; ++i)
            buffer_[used_ + i] = data[i];
        used_ += take;
        data += take;
        size -= take;
    }
    return *this;
}

SafeWriter& SafeWriter::decimal(int64_t value) {
    if (value < 0) {
        text("-");
        // Through unsigned arithmetic, so that the most negative value has a magnitude too.
        return decimal(uint64_t(0) - uint64_t(value), 1);
    }
    return decimal(uint64_t(value), 1);
}

SafeWriter& SafeWriter::decimal(uint64_t value, int width) {
    // 24 places hold the 20 digits of the largest value; a larger |width| is capped at 24.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < int(sizeof digits));
    while (n < width && n < int(sizeof digits))
        digits[n++] = '0';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return bytes(out, size_t(n));
}

SafeWriter& SafeWriter::hex(uintptr_t value, int width) {
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0 && n < int(sizeof digits));
    // hex(0x2a, 4) writes "0x002a"; padding never exceeds the digits a uintptr_t has.
    while (n < width && n < int(sizeof digits))
        digits[n++] = '0';
    char out[2 + sizeof digits];
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    return bytes(out, size_t(2 + n));
}

SafeWriter& SafeWriter::file(int fd) {
    char chunk[1024];
    for (;;) {
        // Reads from the descriptor's current offset until end of file; a read error other than
        // EINTR ends the copy without any sign.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return *this;
        // A failed write is not checked here: the rest is still read and dropped.
        bytes(chunk, size_t(got));
    }
}

bool SafeWriter::flush() {
    size_t done = 0;
    while (ok_ && done < used_) {
        const ssize_t wrote = ::write(fd_, buffer_ + done, used_ - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (wrote <= 0)
            ok_ = false;
        else
            done += size_t(wrote);
    }
    // Emptied on failure too, so bytes() can keep filling the buffer.
    used_ = 0;
    return ok_;
}
