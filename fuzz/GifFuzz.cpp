// GIF bytes from memory under a small memory budget: the frames decoded stay within it.

#include <cstddef>
#include <cstdint>

#include "CGifImage.h"

namespace {

constexpr std::int64_t Budget = std::int64_t(16) << 20;

class FuzzedGif : public CGifImage {
public:
    FuzzedGif(const std::uint8_t* data, std::size_t size) : CGifImage(data, size, 0, Budget) {}

    std::int64_t decodedBytes() const {
        std::int64_t bytes = 0;
        for (int i = 0; i < frameCount(); ++i)
            bytes += std::int64_t(composedFrame(i).total() * composedFrame(i).elemSize());
        return bytes;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzedGif gif(data, size);
    if (gif.decodedBytes() > Budget || gif.delays().size() != std::size_t(gif.frameCount()))
        __builtin_trap();
    return 0;
}
