#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SwfBits.h"
#include "SwfMovie.h"

// Decodes the bitmap tags into premultiplied pixels: DefineBitsLossless 1 and 2 (zlib), and
// DefineBits (with the movie's JPEG tables), DefineBitsJPEG2, 3 and 4 (JPEG or PNG, with a zlib
// alpha plane for 3 and 4). Picture sizes are read from the data before anything is decoded, so
// a bitmap larger than the pixel budget is refused without decoding it.
class SwfBitmapReader {
public:
    // |pixelBudget| is decremented by every decoded bitmap; running out raises SwfError.
    explicit SwfBitmapReader(std::size_t* pixelBudget) : budget_(pixelBudget) {}

    // |bits| stands after the character id; |code| is the tag code.
    SwfBitmap lossless(SwfBits& bits, int code);
    SwfBitmap jpeg(SwfBits& bits, int code, const std::vector<std::uint8_t>& tables);

private:
    void charge(int width, int height);

    std::size_t* budget_;
};

// Inflates zlib |data| into exactly |expected| bytes; false for damaged or short data. Never
// writes more than |expected| bytes whatever the stream holds.
bool swfInflate(const std::uint8_t* data, std::size_t size, std::size_t expected,
                std::vector<std::uint8_t>* out);
