// Preloaded into a test helper: every reading of the wall clock is an hour ahead of the clock
// the kernel waits against, as when the wall clock steps back an hour right after a process
// read it. The monotonic clock is left alone.

#include <dlfcn.h>
#include <time.h>

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
    using Real = int (*)(clockid_t, struct timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int rc = real(clock, now);
    if (rc == 0 && clock == CLOCK_REALTIME)
        now->tv_sec += 3600;
    return rc;
}
