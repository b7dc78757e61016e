#pragma once

// The astronaut portrait of python3-skimage as the test camera films it for the background
// effect's tests and benchmark, the places on it that the checks look at, and the sharpness
// measure they compare.
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace astronaut {

// Places on the upright canvas: the person's face and body, and background away from her (the
// space shuttle on the right, the wall between it and her head, the black band at the left).
inline const cv::Rect kFace(250, 60, 70, 90);
inline const cv::Rect kBody(160, 260, 200, 160);
inline const cv::Rect kShuttle(430, 10, 100, 220);
inline const cv::Rect kWall(360, 20, 60, 100);
inline const cv::Rect kBand(0, 0, 70, 480);

// The 512 x 512 portrait at |path| fitted into the 640 x 480 canvas (480 x 480 in the middle),
// upright BGR.
inline cv::Mat canvas(const std::string& path) {
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    cv::Mat fitted(480, 640, CV_8UC3, cv::Scalar::all(0));
    if (!picture.empty())
        cv::resize(picture, fitted(cv::Rect(80, 0, 480, 480)), cv::Size(480, 480), 0, 0,
                   cv::INTER_AREA);
    return fitted;
}

// Mean absolute Laplacian of |area| of a BGR picture.
inline double sharpness(const cv::Mat& bgr, const cv::Rect& area) {
    cv::Mat grey;
    cv::Mat laplacian;
    cv::cvtColor(bgr(area), grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, laplacian, CV_16S);
    return cv::mean(cv::abs(laplacian))[0];
}

}  // namespace astronaut
