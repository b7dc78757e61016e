#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// The person-segmentation network: an ONNX file read by OpenCV's DNN module, which takes an
// upright RGB picture of inputSize() with values in 0..1 and gives a person probability of the
// same size. load() refuses anything that is not such a network, with a reason for the user.
class SegmentationModel {
public:
    // The network the program is built for: 256 x 144, landscape.
    static constexpr int InputWidth = 256;
    static constexpr int InputHeight = 144;
    // The converted network is about 440 KB; a file this large is something else.
    static constexpr std::uintmax_t MaxFileBytes = std::uintmax_t(16) << 20;

    // The network in |path|, or null with |error| set.
    static std::unique_ptr<SegmentationModel> load(const std::string& path, std::string& error);
    ~SegmentationModel();

    // |upright|: an 8-bit BGR picture of any size. |probability| becomes InputHeight x
    // InputWidth floats in 0..1, upright. Runs on the calling thread only.
    void infer(const cv::Mat& upright, cv::Mat& probability);

    // The input shape an ONNX file declares for its first graph input (N, C, H, W), read from
    // the protocol buffer without trusting it; empty when the bytes are no such file.
    static std::vector<std::int64_t> declaredInputShape(const std::uint8_t* data, std::size_t size);

private:
    SegmentationModel();
    struct Private;
    std::unique_ptr<Private> d;
};
