#include "DebugOutput.h"

#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool debugOutputEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("TERNBOX_DEBUG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void debugOutput(const char* format, ...) {
    if (!debugOutputEnabled())
        return;
    char line[4096];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (length > int(sizeof line) - 1)
        length = int(sizeof line) - 1;
    // Callers write lines with or without their own line end; make every line end once.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    line[length++] = '\n';
    // One write per line keeps lines from different threads whole.
    const char* p = line;
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        length -= int(n);
    }
}
