/*
 * Loads the AAC encoder shared library from the program folder and checks its C entry points. Each
 * full 1024-sample chunk should give one ADTS LC frame, small chunks should be gathered into whole
 * frames, and formats it cannot encode should be refused. The fixture resolves every symbol before
 * each test, and each test pairs its init with uninit.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdint>
#include <string>
#include <vector>

#include "FlvTestSupport.h"
#include "ProgramFolder.h"

namespace {

using InitFn = void* (*)(int, int, int);
using ProcessFn = int (*)(void*, const unsigned char*, int, unsigned char*, int);
using UnInitFn = void (*)(void*);
using SizeFn = int (*)(void*);

class AacEncoderLibrary : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves all symbols at load time, so an unresolved dependency fails here.
        // RTLD_LOCAL keeps those symbols out of the global namespace.
        module = ::dlopen((programFolder() / "libaacplus.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        init = reinterpret_cast<InitFn>(::dlsym(module, "AACLibInit"));
        process = reinterpret_cast<ProcessFn>(::dlsym(module, "AACLibProcess"));
        uninit = reinterpret_cast<UnInitFn>(::dlsym(module, "AACLibUnInit"));
        minInput = reinterpret_cast<SizeFn>(::dlsym(module, "AACLibMinInput"));
        maxInput = reinterpret_cast<SizeFn>(::dlsym(module, "AACLibMaxInput"));
        ASSERT_TRUE(init && process && uninit && minInput && maxInput);
    }
    void TearDown() override {
        // A failed load leaves module null, so there is nothing to close.
        if (module)
            ::dlclose(module);
    }

    void* module = nullptr;
    InitFn init = nullptr;
    ProcessFn process = nullptr;
    UnInitFn uninit = nullptr;
    SizeFn minInput = nullptr;
    SizeFn maxInput = nullptr;
};

TEST_F(AacEncoderLibrary, ReturnsOneAdtsLcFramePerChunk) {
    void* encoder = init(44100, 2, 48000);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(minInput(encoder), 4096);
    EXPECT_GE(maxInput(encoder), 4096);
    std::vector<unsigned char> out(10240);
    int frames = 0;
    const int chunks = 20;
    for (int k = 0; k < chunks; ++k) {
        const auto pcm = flvtest::sineChunk(4096, 440.0, 44100, std::int64_t(k) * 1024);
        const int n = process(encoder, reinterpret_cast<const unsigned char*>(pcm.data()), 4096,
                              out.data(), int(out.size()));
        ASSERT_GE(n, 0);
        if (n == 0)
            continue;
        ++frames;
        // The header alone is seven bytes, so a real frame must carry payload beyond it.
        ASSERT_GT(n, 7);
        EXPECT_EQ(out[0], 0xFF);
        EXPECT_EQ(out[1], 0xF1);                            // sync, MPEG-4, no CRC
        EXPECT_EQ(out[2] >> 6, 1);                          // AAC LC
        EXPECT_EQ((out[2] >> 2) & 0x0F, 4);                 // 44100 Hz
        // The three-bit channel configuration spans the last bit of byte 2 and the top two bits of
        // byte 3.
        EXPECT_EQ(((out[2] & 1) << 2) | (out[3] >> 6), 2);  // stereo
        // The 13-bit frame length, header included, must equal the returned size, so each call
        // gives exactly one whole frame.
        EXPECT_EQ(((out[3] & 3) << 11) | (out[4] << 3) | (out[5] >> 5), n);
    }
    // One 1024-sample frame per chunk, less the encoder's start-up delay.
    EXPECT_GE(frames, chunks - 2);
    uninit(encoder);
}

TEST_F(AacEncoderLibrary, SmallChunksAreGatheredIntoWholeFrames) {
    void* encoder = init(48000, 1, 48000);
    ASSERT_NE(encoder, nullptr);
    std::vector<unsigned char> out(10240);
    std::vector<unsigned char> pcm(512, 0);  // 256 samples: four calls make one frame
    int frames = 0;
    for (int k = 0; k < 40; ++k)
        frames += process(encoder, pcm.data(), int(pcm.size()), out.data(), int(out.size())) > 0;
    // 40 calls of 256 samples make 10240 samples, which is ten 1024-sample frames; start-up delay
    // may hold back up to two of them.
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 10);
    // Three bytes are not a whole number of 16-bit samples, and the call is expected to return -1.
    EXPECT_EQ(process(encoder, pcm.data(), 3, out.data(), int(out.size())), -1);
    uninit(encoder);
}

TEST_F(AacEncoderLibrary, RefusesFormatsItCannotEncode) {
    for (auto [rate, channels] : {std::pair{44000, 2}, {0, 2}, {44100, 0}, {44100, 3}}) {
        void* encoder = init(rate, channels, 48000);
        EXPECT_EQ(encoder, nullptr) << rate << " Hz, " << channels << " channels";
        if (encoder)
            uninit(encoder);
    }
}

}  // namespace
