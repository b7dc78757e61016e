#include "CGifImage.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"
#include "WideString.h"

namespace {

// A still picture, or a GIF frame without a delay of its own, is shown this long.
constexpr int StillDelayMs = 100;
// Larger logical screens are refused rather than composed frame by frame.
constexpr int MaxScreenSide = 8192;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::uint32_t argbOf(const GifColorType& c, std::uint8_t alpha) {
    return std::uint32_t(alpha) << 24 | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 |
           std::uint32_t(c.Blue);
}

}  // namespace

CGifImage::CGifImage(const wchar_t* path) {
    const std::string file = toUtf8(path);
    if (file.empty())
        return;
    bool notGif = false;
    if (!loadGif(file.c_str(), &notGif) && notGif)
        loadStill(file.c_str());
}

CGifImage::~CGifImage() = default;

bool CGifImage::loadGif(const char* path, bool* notGif) {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path, &error));
    if (!gif) {
        *notGif = error == D_GIF_ERR_NOT_GIF_FILE;
        debugOutput("CGifImage: cannot open %s: %s", path, GifErrorString(error));
        return false;
    }
    // A truncated or corrupt file is dropped whole: its last frame would hold undecoded pixels.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        debugOutput("CGifImage: cannot decode %s: %s", path, GifErrorString(gif->Error));
        return false;
    }
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    if (gif->ImageCount <= 0 || screenWidth <= 0 || screenHeight <= 0 ||
        screenWidth > MaxScreenSide || screenHeight > MaxScreenSide)
        return false;

    const ColorMapObject* firstMap = gif->SavedImages[0].ImageDesc.ColorMap
                                         ? gif->SavedImages[0].ImageDesc.ColorMap
                                         : gif->SColorMap;
    GraphicsControlBlock firstControl{};
    if (DGifSavedExtensionToGCB(gif.get(), 0, &firstControl) == GIF_OK &&
        firstControl.TransparentColor != NO_TRANSPARENT_COLOR && firstMap &&
        firstControl.TransparentColor < firstMap->ColorCount) {
        hasTransparentEntry_ = true;
        transparentColour_ = argbOf(firstMap->Colors[firstControl.TransparentColor], 0xFF);
    }
    debugOutput("The size of the palette is %d bytes.", firstMap ? firstMap->ColorCount * 4 : 0);

    cv::Mat canvas(screenHeight, screenWidth, CV_8UC4, cv::Scalar::all(0));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        const bool hasControl = DGifSavedExtensionToGCB(gif.get(), i, &control) == GIF_OK;
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // The part of the frame that lies on the logical screen.
        const cv::Rect placed(image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width,
                              image.ImageDesc.Height);
        const cv::Rect area = placed & cv::Rect(0, 0, screenWidth, screenHeight);
        const cv::Mat before =
            control.DisposalMode == DISPOSE_PREVIOUS ? canvas.clone() : cv::Mat();
        if (map && image.RasterBits) {
            for (int y = area.y; y < area.y + area.height; ++y) {
                const GifByteType* src = image.RasterBits +
                                         std::ptrdiff_t(y - placed.y) * placed.width +
                                         (area.x - placed.x);
                auto* dst = canvas.ptr<std::uint8_t>(y) + area.x * 4;
                for (int x = 0; x < area.width; ++x, dst += 4) {
                    const int index = src[x];
                    if (index == control.TransparentColor || index >= map->ColorCount)
                        continue;
                    const GifColorType& c = map->Colors[index];
                    dst[0] = c.Blue;
                    dst[1] = c.Green;
                    dst[2] = c.Red;
                    dst[3] = 0xFF;
                }
            }
        }
        composed_.push_back(canvas.clone());
        delays_.push_back(hasControl ? control.DelayTime * 10 : 0);
        if (control.DisposalMode == DISPOSE_BACKGROUND && area.area() > 0)
            canvas(area).setTo(cv::Scalar::all(0));
        else if (control.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
    }
    if (composed_.size() == 1)
        delays_[0] = StillDelayMs;
    return true;
}

void CGifImage::loadStill(const char* path) {
    cv::Mat picture = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (picture.empty() || picture.depth() != CV_8U)
        return;
    cv::Mat bgra;
    switch (picture.channels()) {
        case 1:
            cv::cvtColor(picture, bgra, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            bgra = picture;
            break;
        default:
            return;
    }
    if (bgra.cols > MaxScreenSide || bgra.rows > MaxScreenSide)
        return;
    composed_.push_back(bgra);
    delays_.push_back(StillDelayMs);
}
