/*
 * Decodes a GIF from memory with giflib in two passes over its own bytes. The survey pass counts
 * frames and the largest frame area without decoding pixels, and the file is refused when the
 * composed frames would not fit the budget. The second pass decodes each frame's lines onto a
 * logical-screen BGRA canvas. It stores a copy of the canvas as that frame and then applies the
 * frame's disposal to the canvas. Data without a GIF signature is handed to PictureReader as one
 * still picture. A GIF failure clears everything that was stored, so the object has no frames.
 */
#include "CGifImage.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "DebugOutput.h"
#include "PictureReader.h"
#include "WideString.h"

namespace {

// A still picture, or a GIF frame without a delay of its own, is shown this long.
constexpr int StillDelayMs = 100;
// Larger logical screens are refused rather than composed frame by frame.
constexpr int MaxScreenSide = 8192;

// Closes a giflib handle; the error code from closing is ignored.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// A read cursor over the bytes. Each pass opens the file with its own cursor, so the second pass
// starts again at byte 0.
struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

// Copies at most the bytes that are left; a negative request counts as zero. Example: with size
// 10, at 8 and wanted 5, two bytes are copied and 2 is returned.
int readFromMemory(GifFileType* gif, GifByteType* into, int wanted) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    const std::size_t take = std::min(std::size_t(std::max(wanted, 0)), source->size - source->at);
    std::memcpy(into, source->data + source->at, take);
    source->at += take;
    return int(take);
}

std::uint32_t argbOf(const GifColorType& c, std::uint8_t alpha) {
    return std::uint32_t(alpha) << 24 | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 |
           std::uint32_t(c.Blue);
}

// Reads the extension and every sub-block after it, and discards them; giflib ends the chain by
// setting block to null.
bool skipExtension(GifFileType* gif, int* code, GifByteType** first) {
    if (DGifGetExtension(gif, code, first) != GIF_OK)
        return false;
    GifByteType* block = *first;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

// The first pass: frames counted and their sizes checked, nothing decompressed.
bool countFrames(GifFileType* gif, std::int64_t* frames, std::int64_t* largestFrame) {
    // Code blocks are passed over with DGifGetCode and DGifGetCodeNext, so no LZW decoding happens
    // in this pass. Any giflib error fails the whole count. Frame area is computed in 64 bits.
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return false;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                return false;
            ++*frames;
            *largestFrame =
                std::max(*largestFrame, std::int64_t(gif->Image.Width) * gif->Image.Height);
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                return false;
            while (block) {
                if (DGifGetCodeNext(gif, &block) != GIF_OK)
                    return false;
            }
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* first = nullptr;
            if (!skipExtension(gif, &code, &first))
                return false;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return true;
}

}  // namespace

// An empty UTF-8 path or a failed read leaves the object with no frames. The budget keeps its
// default of MaxDecodedBytes.
CGifImage::CGifImage(const wchar_t* path, std::size_t bytesKeptPerFrame)
    : bytesKeptPerFrame_(bytesKeptPerFrame) {
    const std::string file = toUtf8(path);
    std::vector<std::uint8_t> bytes;
    if (file.empty() || !PictureReader::readFile(file, bytes))
        return;
    load(bytes.data(), bytes.size(), file.c_str());
}

// The budget is capped at MaxDecodedBytes. Null or empty data gives no frames.
CGifImage::CGifImage(const std::uint8_t* data, std::size_t size, std::size_t bytesKeptPerFrame,
                     std::int64_t budgetBytes)
    : bytesKeptPerFrame_(bytesKeptPerFrame), budgetBytes_(std::min(budgetBytes, MaxDecodedBytes)) {
    if (data && size > 0)
        load(data, size, "GIF in memory");
}

CGifImage::~CGifImage() = default;

// At least 6 bytes starting with "GIF8" take the GIF path. On failure, any frames already stored
// and the transparency fields are reset.
void CGifImage::load(const std::uint8_t* data, std::size_t size, const char* name) {
    if (size >= 6 && std::memcmp(data, "GIF8", 4) == 0) {
        if (!loadGif(data, size, name)) {
            composed_.clear();
            delays_.clear();
            hasTransparentEntry_ = false;
            transparentColour_ = 0xFF000000;
        }
    } else {
        loadStill(data, size, name);
    }
}

bool CGifImage::loadGif(const std::uint8_t* data, std::size_t size, const char* name) {
    int error = 0;
    MemorySource surveySource{data, size};
    GifPtr survey(DGifOpen(&surveySource, readFromMemory, &error));
    if (!survey) {
        debugOutput("CGifImage: cannot open %s: %s", name, GifErrorString(error));
        return false;
    }
    const int screenWidth = survey->SWidth;
    const int screenHeight = survey->SHeight;
    // Logical screens must be between 1 and 8192 pixels on each side.
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > MaxScreenSide ||
        screenHeight > MaxScreenSide)
        return false;
    std::int64_t frames = 0;
    std::int64_t largestFrame = 0;
    // A truncated or corrupt file is dropped whole: its last frame would hold undecoded pixels.
    if (!countFrames(survey.get(), &frames, &largestFrame)) {
        debugOutput("CGifImage: cannot decode %s: %s", name, GifErrorString(survey->Error));
        return false;
    }
    // Closes the survey handle before the file is opened again for decoding.
    survey.reset();
    // Example: a 640 x 480 screen with nothing kept per frame needs 1228800 bytes per frame, so a
    // 256 MiB budget allows 218 frames. A budget of zero or less refuses every GIF. A frame whose
    // own area at 4 bytes per pixel goes over the budget is refused as well.
    const std::int64_t perFrame =
        std::int64_t(screenWidth) * screenHeight * 4 + std::int64_t(bytesKeptPerFrame_);
    if (frames <= 0 || frames > budgetBytes_ / perFrame || largestFrame > budgetBytes_ / 4) {
        debugOutput("CGifImage: %s has %lld frames of %d x %d, beyond %lld bytes", name,
                    static_cast<long long>(frames), screenWidth, screenHeight,
                    static_cast<long long>(budgetBytes_));
        return false;
    }

    MemorySource source{data, size};
    GifPtr gif(DGifOpen(&source, readFromMemory, &error));
    if (!gif)
        return false;
    composed_.reserve(std::size_t(frames));
    // The canvas starts fully transparent, with all bytes zero.
    cv::Mat canvas(screenHeight, screenWidth, CV_8UC4, cv::Scalar::all(0));
    std::vector<GifPixelType> line;
    // A graphics control block applies only to the next image; it is reset after every frame.
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    bool hasControl = false;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            return false;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* first = nullptr;
            if (DGifGetExtension(gif.get(), &code, &first) != GIF_OK)
                return false;
            // first[0] is the length of the first sub-block, and its data follows that byte.
            if (code == GRAPHICS_EXT_FUNC_CODE && first &&
                DGifExtensionToGCB(first[0], first + 1, &control) == GIF_OK)
                hasControl = true;
            GifByteType* block = first;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return false;
            }
            continue;
        }
        // Other record types only repeat the loop; the terminate record ends it through the loop
        // condition.
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return false;
        const GifImageDesc& image = gif->Image;
        // A local colour map takes the place of the global one. With neither map, the frame's rows
        // are read but not drawn.
        const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
        // The transparent entry is taken only from the first frame's control block and colour map.
        if (composed_.empty()) {
            if (hasControl && control.TransparentColor != NO_TRANSPARENT_COLOR && map &&
                control.TransparentColor < map->ColorCount) {
                hasTransparentEntry_ = true;
                transparentColour_ = argbOf(map->Colors[control.TransparentColor], 0xFF);
            }
            debugOutput("The size of the palette is %d bytes.", map ? map->ColorCount * 4 : 0);
        }
        // The part of the frame that lies on the logical screen.
        const cv::Rect placed(image.Left, image.Top, image.Width, image.Height);
        // Clips the frame to the screen; area can be empty when the frame lies fully off screen.
        const cv::Rect area = placed & cv::Rect(0, 0, screenWidth, screenHeight);
        // For DISPOSE_PREVIOUS the canvas is saved before drawing, so it can be put back after the
        // frame is stored.
        const cv::Mat before =
            control.DisposalMode == DISPOSE_PREVIOUS ? canvas.clone() : cv::Mat();
        // At least one element, so line.data() stays valid for a frame of width zero.
        line.resize(std::size_t(std::max(image.Width, 1)));
        auto drawRow = [&](int y) {
            const int screenY = placed.y + y;
            if (!map || screenY < area.y || screenY >= area.y + area.height)
                return;
            // Skips the frame pixels that lie left of the screen. Example: placed.x = -3 clips to
            // area.x = 0, so the row is read from index 3.
            const GifPixelType* src = line.data() + (area.x - placed.x);
            auto* dst = canvas.ptr<std::uint8_t>(screenY) + area.x * 4;
            for (int x = 0; x < area.width; ++x, dst += 4) {
                const int index = src[x];
                // Transparent indices and indices beyond the palette leave the canvas unchanged,
                // so earlier frames show through.
                if (index == control.TransparentColor || index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                dst[0] = c.Blue;
                dst[1] = c.Green;
                dst[2] = c.Red;
                dst[3] = 0xFF;
            }
        };
        // Interlaced rows come in four passes.
        static constexpr int PassStart[] = {0, 4, 2, 1};
        static constexpr int PassStep[] = {8, 8, 4, 2};
        const int passes = image.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            // Example: an interlaced frame 10 rows high is read as rows 0 and 8, then 4, then 2
            // and 6, then 1, 3, 5, 7 and 9.
            const int start = image.Interlace ? PassStart[pass] : 0;
            const int step = image.Interlace ? PassStep[pass] : 1;
            for (int y = start; y < image.Height; y += step) {
                // Every line is read, even off-screen ones, because the decoder delivers lines
                // only in order.
                if (DGifGetLine(gif.get(), line.data(), image.Width) != GIF_OK)
                    return false;
                drawRow(y);
            }
        }
        // The frame is stored after drawing and before disposal, so disposal changes only what the
        // next frame draws on.
        composed_.push_back(canvas.clone());
        // GIF delays are in hundredths of a second: a DelayTime of 7 becomes 70 ms. A frame
        // without a control block gets 0.
        delays_.push_back(hasControl ? control.DelayTime * 10 : 0);
        // Background disposal clears only the frame's on-screen area, back to transparent.
        if (control.DisposalMode == DISPOSE_BACKGROUND && area.area() > 0)
            canvas(area).setTo(cv::Scalar::all(0));
        else if (control.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
        control = GraphicsControlBlock{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        hasControl = false;
    } while (record != TERMINATE_RECORD_TYPE);
    if (composed_.empty())
        return false;
    // A one-frame GIF is shown for StillDelayMs whatever delay it states.
    if (composed_.size() == 1)
        delays_[0] = StillDelayMs;
    return true;
}

void CGifImage::loadStill(const std::uint8_t* data, std::size_t size, const char* name) {
    // An empty decode, a side over 8192, or a size over the budget leaves the object with no
    // frames.
    cv::Mat bgra = PictureReader::decodeBgra(data, size, name);
    if (bgra.empty() || bgra.cols > MaxScreenSide || bgra.rows > MaxScreenSide ||
        std::int64_t(bgra.total()) * 4 + std::int64_t(bytesKeptPerFrame_) > budgetBytes_)
        return;
    composed_.push_back(bgra);
    delays_.push_back(StillDelayMs);
}
