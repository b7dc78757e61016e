/*
 * Loads a separate copy of the encoder library for each concurrent encoder and keeps it in a fixed
 * process-wide slot table guarded by one mutex. load takes the first slot without a module, opens
 * the file named for that index from the executable's folder, resolves its entry points and
 * creates an encoder. release undoes all of that and resets the slot so a later load can reuse it.
 */
#include "AacLibrary.h"

#include <dlfcn.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "DebugOutput.h"

namespace {

// Function-local statics are built on first use, so the lock and the table exist before any caller
// whatever the static initialisation order.
std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}

std::array<AacLibrary::Slot, AacLibrary::SlotCount>& slots() {
    static std::array<AacLibrary::Slot, AacLibrary::SlotCount> table;
    return table;
}

}  // namespace

std::string AacLibrary::executableFolder() {
    char buf[4096];
    // readlink does not terminate the string, hence the spare byte and the explicit length n. For
    // example, /opt/app/bin/rec yields /opt/app/bin/.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        debugOutput("AacLibrary: /proc/self/exe: %s", std::strerror(errno));
        return {};
    }
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* AacLibrary::fileName(int slotIndex) {
    static const char* const names[SlotCount] = {"libaacplus.so", "libaacplus_1.so",
                                                 "libaacplus_2.so"};
    return slotIndex >= 0 && slotIndex < SlotCount ? names[slotIndex] : nullptr;
}

AacLibrary::Slot* AacLibrary::load(int sampleRate, int channels) {
    const std::string folder = executableFolder();
    if (folder.empty())
        return nullptr;
    std::lock_guard lock(slotMutex());
    int index = 0;
    // A slot counts as free exactly when its module is null, and both release and the failure path
    // restore that.
    while (index < SlotCount && slots()[size_t(index)].module)
        ++index;
    if (index == SlotCount) {
        debugOutput("AacLibrary::load: no free slot");
        return nullptr;
    }
    Slot& slot = slots()[size_t(index)];
    const std::string path = folder + fileName(index);
    slot.module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!slot.module) {
        debugOutput("AacLibrary::load: %s", ::dlerror());
        return nullptr;
    }
    // The min and max input functions are looked up but not checked; only init, process and uninit
    // must all resolve before an encoder is created.
    slot.initFn = reinterpret_cast<InitFn>(::dlsym(slot.module, "AACLibInit"));
    slot.processFn = reinterpret_cast<ProcessFn>(::dlsym(slot.module, "AACLibProcess"));
    slot.uninitFn = reinterpret_cast<UnInitFn>(::dlsym(slot.module, "AACLibUnInit"));
    slot.minInputFn = reinterpret_cast<SizeFn>(::dlsym(slot.module, "AACLibMinInput"));
    slot.maxInputFn = reinterpret_cast<SizeFn>(::dlsym(slot.module, "AACLibMaxInput"));
    // The third argument is the bit rate, fixed here at 48000.
    if (slot.initFn && slot.processFn && slot.uninitFn)
        slot.encoder = slot.initFn(sampleRate, channels, 48000);
    if (!slot.encoder) {
        debugOutput("AacLibrary::load: %s cannot encode %d Hz, %d channels", path.c_str(),
                    sampleRate, channels);
        ::dlclose(slot.module);
        // Resetting the slot clears its module, so this index is free for the next load.
        slot = Slot();
        return nullptr;
    }
    slot.outCapacity = OutCapacity;
    slot.outBuffer = std::make_unique<unsigned char[]>(OutCapacity);
    return &slot;
}

void AacLibrary::release(Slot* slot) {
    if (!slot)
        return;
    std::lock_guard lock(slotMutex());
    // A reset slot has a null encoder and module, so releasing it again calls nothing.
    if (slot->encoder)
        slot->uninitFn(slot->encoder);
    if (slot->module)
        ::dlclose(slot->module);
    *slot = Slot();
}
