// Picture bytes through the header check and the decoder: whatever they claim, a picture is
// refused or decoded within the reader's bounds.

#include <cstddef>
#include <cstdint>

#include "PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cv::Mat picture = PictureReader::decodeBgra(data, size, "fuzzed picture");
    if (!picture.empty() &&
        (picture.type() != CV_8UC4 || std::int64_t(picture.total()) > PictureReader::MaxPixels))
        __builtin_trap();
    return 0;
}
