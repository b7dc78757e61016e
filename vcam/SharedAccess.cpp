#include "SharedAccess.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace {

// Read by the signal handler of this thread only; written outside any fault.
thread_local SharedAccess* innermost = nullptr;
struct sigaction previous {};

}  // namespace

SharedAccess::SharedAccess(void* view, std::size_t bytes)
    : view_(view), bytes_(bytes), outer_(innermost) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = &SharedAccess::onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous);
    });
    innermost = this;
}

SharedAccess::~SharedAccess() {
    innermost = outer_;
}

void SharedAccess::onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (SharedAccess* access = innermost; access; access = access->outer_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(access->view_);
        if (address < begin || address - begin >= access->bytes_)
            continue;
        // mmap is async-signal-safe in practice (a plain system call); the faulting
        // instruction runs again on the zero pages.
        if (::mmap(access->view_, access->bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            access->lost_ = 1;
            return;
        }
        break;
    }
    // Not ours: what was there before handles it; the default kills on return and re-fault.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}
