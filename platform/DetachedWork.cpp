#include "DetachedWork.h"

#include <atomic>

namespace {

// Never destroyed: detached work may end after the module's statics went.
std::atomic<int>& runningCount() {
    static auto* running = new std::atomic<int>(0);
    return *running;
}

}  // namespace

int detachedWorkRunning() {
    return runningCount().load();
}

void detachedwork::count(int delta) {
    runningCount() += delta;
}
