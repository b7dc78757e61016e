/*
 * Decodes an in-memory image once, in the constructor, into an 8-bit BGRA frame of the source's
 * own size, stored bottom-up, and hands it to setFrame(). start(), stop() and isRunning() only set
 * and read a flag, since there is nothing to capture.
 */
#include "ImageVideoSource.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"

namespace {

// Any decoded picture as top-down 8-bit blue, green, red, alpha.
cv::Mat toBgra8(const cv::Mat& decoded) {
    cv::Mat eight;
    // Only 8- and 16-bit unsigned samples are taken; any other depth yields an empty picture,
    // which the constructor reports as undecodable. 16-bit samples are divided by 257, so 65535
    // becomes 255.
    if (decoded.depth() == CV_8U)
        eight = decoded;
    else if (decoded.depth() == CV_16U)
        decoded.convertTo(eight, CV_8U, 1.0 / 257.0);
    else
        return {};
    cv::Mat bgra;
    switch (eight.channels()) {
        case 1:
            cv::cvtColor(eight, bgra, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(eight, bgra, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            bgra = eight;
            break;
        default:
            return {};
    }
    return bgra;
}

}  // namespace

ImageVideoSource::ImageVideoSource(const std::uint8_t* encoded, std::size_t bytes) {
    if (!encoded || bytes == 0) {
        debugOutput("ImageVideoSource: no picture given");
        return;
    }
    cv::Mat decoded;
    try {
        // The Mat wraps the caller's bytes without copying them, and imdecode only reads them.
        const cv::Mat buffer(1, int(bytes), CV_8UC1, const_cast<std::uint8_t*>(encoded));
        decoded = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        debugOutput("ImageVideoSource: decoding failed: %s", e.what());
    }
    cv::Mat picture = decoded.empty() ? cv::Mat() : toBgra8(decoded);
    if (picture.empty() || picture.cols == 0 || picture.rows == 0) {
        debugOutput("ImageVideoSource: the picture cannot be decoded");
        return;
    }
    if (picture.cols != width() || picture.rows != height())
        cv::resize(picture, picture, cv::Size(width(), height()), 0, 0, cv::INTER_LINEAR);
    // Flipping the rows puts the picture's bottom row first, the bottom-up order the frame is kept
    // in.
    cv::flip(picture, picture, 0);
    // setFrame() takes one run of bytes, so rows with padding between them are first copied into a
    // continuous picture.
    if (!picture.isContinuous())
        picture = picture.clone();
    setFrame(picture.data, int(picture.total() * picture.elemSize()));
}

int ImageVideoSource::start() {
    running_ = true;
    return 0;
}

void ImageVideoSource::stop() {
    running_ = false;
}

bool ImageVideoSource::isRunning() {
    return running_;
}
