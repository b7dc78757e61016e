#pragma once

#include <csignal>
#include <cstddef>

// One touch of a shared mapping that another program of this user can cut short under the
// view. As display servers do with the buffers of their clients: while an access is open on
// this thread, a SIGBUS inside its view maps zero pages over the whole view instead of killing
// the process, and the access is marked lost. The view then no longer reaches the shared
// object (writes land in private memory); its owner drops the object and makes it afresh.
// Faults outside every open access go on to the handler installed before, or kill as before.
class SharedAccess {
public:
    SharedAccess(void* view, std::size_t bytes);
    ~SharedAccess();
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;

    // True once a fault replaced the view with private zero pages.
    bool lost() const { return lost_ != 0; }

private:
    static void onBusError(int signal, siginfo_t* info, void* context);

    void* view_;
    std::size_t bytes_;
    volatile sig_atomic_t lost_ = 0;
    // Accesses nest (the mutex page while the picture is written); the handler walks them all.
    SharedAccess* outer_;
};
