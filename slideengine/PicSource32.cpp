/*
 * Turns a path into a frame-sized BGRA image. The wide path becomes UTF-8, and PictureReader
 * decodes the file given the frame size. The result is then fitted or stretched into a zero-filled
 * image and flipped bottom-up. The constructor calls Prepare; later calls return at once while an
 * image is held, and releasePrepared lets the next call load the file again.
 */
#include "PicSource32.h"

#include <algorithm>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"
#include "PictureReader.h"
#include "WideString.h"

PicSource32::PicSource32(std::wstring path, int targetWidth, int targetHeight, bool keepRatio)
    : path_(std::move(path))
    , targetWidth_(targetWidth)
    , targetHeight_(targetHeight)
    , keepRatio_(keepRatio) {
    Prepare();
}

PicSource32::~PicSource32() = default;

bool PicSource32::Prepare() {
    if (isPrepared())
        return true;
    // Without a positive frame size nothing is read.
    if (targetWidth_ <= 0 || targetHeight_ <= 0)
        return false;
    std::string utf8;
    if (!utf8FromWide(path_.c_str(), &utf8)) {
        debugOutput("PicSource32->Prepare: path is not valid Unicode");
        return false;
    }
    // Decoded no larger than the frame needs where the format allows (JPEG).
    const cv::Mat decoded = PictureReader::readBgra(utf8, cv::Size(targetWidth_, targetHeight_));
    if (decoded.empty())
        return false;

    const int srcW = decoded.cols;
    const int srcH = decoded.rows;
    cv::Rect fit(0, 0, targetWidth_, targetHeight_);
    if (keepRatio_) {
        const float rs = float(srcH) / float(srcW);
        const float rd = float(targetHeight_) / float(targetWidth_);
        // Compares the height-to-width ratios with a tolerance of 0.001.
        if (rd >= rs - 0.001 && rd <= rs + 0.001) {
            // Same aspect within rounding: fill the frame.
        } else if (rs < rd) {
            fit.height = int(rs * float(targetWidth_));
            fit.y = (targetHeight_ - fit.height) / 2;
        } else {
            fit.width = int(float(targetHeight_) / rs);
            fit.x = (targetWidth_ - fit.width) / 2;
        }
        // A picture far wider or taller than the frame still gets one line rather than none.
        if (fit.height < 1) {
            fit.height = 1;
            fit.y = (targetHeight_ - 1) / 2;
        }
        if (fit.width < 1) {
            fit.width = 1;
            fit.x = (targetWidth_ - 1) / 2;
        }
    }
    try {
        // The zero fill makes the bars black with alpha 0.
        cv::Mat prepared(targetHeight_, targetWidth_, CV_8UC4, cv::Scalar::all(0));
        cv::Mat target = prepared(fit);
        cv::resize(decoded, target, fit.size(), 0, 0, cv::INTER_LINEAR);
        cv::flip(prepared, prepared, 0);
        // Stored only after every step has worked, so a failure leaves no prepared image.
        prepared_ = prepared;
    } catch (const cv::Exception& e) {
        debugOutput("PicSource32->Prepare: cannot fit the picture: %s", e.what());
        return false;
    } catch (const std::bad_alloc&) {
        debugOutput("PicSource32->Prepare: out of memory for %d x %d", targetWidth_, targetHeight_);
        return false;
    }
    return true;
}
