#pragma once

#include <memory>
#include <string>

// The encoder libraries loaded at run time from the folder of the running executable: a
// process-wide table of three slots, one per simultaneous recorder, each loading its own copy
// of the library ("libaacplus.so", "libaacplus_1.so", "libaacplus_2.so") so that encoders
// never share library state.
class AacLibrary {
public:
    using InitFn = void* (*)(int sampleRate, int channels, int bitRate);
    using ProcessFn = int (*)(void* handle, const unsigned char* pcm, int pcmBytes,
                              unsigned char* out, int outCapacity);
    using UnInitFn = void (*)(void* handle);
    using SizeFn = int (*)(void* handle);

    static constexpr int SlotCount = 3;
    static constexpr int OutCapacity = 10240;

    struct Slot {
        void* module = nullptr;
        void* encoder = nullptr;
        InitFn initFn = nullptr;
        ProcessFn processFn = nullptr;
        UnInitFn uninitFn = nullptr;
        SizeFn minInputFn = nullptr;
        SizeFn maxInputFn = nullptr;
        int outCapacity = 0;
        std::unique_ptr<unsigned char[]> outBuffer;
    };

    // Takes the first free slot, loads its library file and creates an encoder; null when no
    // slot is free, the file is missing or incomplete, or the encoder refuses the format.
    static Slot* load(int sampleRate, int channels);
    // Frees the encoder, unloads the library and frees the slot.
    static void release(Slot* slot);

    // The folder of the running executable, with a trailing slash.
    static std::string executableFolder();
    static const char* fileName(int slotIndex);
};
