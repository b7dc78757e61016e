/*
 * Loads and runs the person-segmentation network. load() reads the whole file with readWhole,
 * walks its protocol-buffer bytes with ProtoReader to compare the declared input shape before
 * OpenCV parses anything, then builds the net for OpenCV's CPU backend and runs it once through
 * infer. infer() resizes the picture, turns it into an RGB blob scaled to 0..1, runs forward
 * inside a one-stripe parallel region and checks the answer's shape before copying it out. Private
 * keeps the net and the buffers that infer reuses between calls.
 */
#include "SegmentationModel.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A cursor over protocol-buffer bytes: fields are (number, wire type, value).
class ProtoReader {
public:
    ProtoReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

    bool atEnd() const { return p_ >= end_; }

    // Base-128, lowest seven bits first; a byte with a clear top bit ends the number. For example,
    // 0xAC 0x02 gives 0x2C | (2 << 7) = 300. False when the bytes run out, or after ten bytes with
    // no ending byte.
    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ >= end_)
                return false;
            const std::uint8_t byte = *p_++;
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    // The next field; for length-delimited ones |body| is its bytes. False at a malformed field.
    bool next(std::uint32_t& field, std::uint32_t& wire, std::uint64_t& scalar, ProtoReader& body) {
        // The key holds the field number above three bits of wire type. Only wire types 0 (varint,
        // into |scalar|), 1 and 5 (8 or 4 fixed bytes, skipped) and 2 (length-delimited, into
        // |body|) are accepted; groups and any other type count as malformed.
        std::uint64_t key = 0;
        if (!varint(key))
            return false;
        field = std::uint32_t(key >> 3);
        wire = std::uint32_t(key & 7);
        switch (wire) {
            case 0:
                return varint(scalar);
            case 1:
            case 5: {
                const std::size_t width = wire == 1 ? 8 : 4;
                // Checked before advancing, so a truncated fixed field fails instead of moving
                // past end_.
                if (std::size_t(end_ - p_) < width)
                    return false;
                p_ += width;
                return true;
            }
            case 2: {
                std::uint64_t length = 0;
                // The length is compared as 64 bits against the bytes left, so a huge length
                // cannot carry the pointer past end_.
                if (!varint(length) || length > std::uint64_t(end_ - p_))
                    return false;
                body = ProtoReader(p_, p_ + length);
                p_ += length;
                return true;
            }
            default:
                return false;
        }
    }

    // The first length-delimited field numbered |wanted|, or false.
    bool find(std::uint32_t wanted, ProtoReader& body) {
        // Scans forward and skips fields of other numbers or types. The cursor stays just after
        // the found field, so a later find on the same reader sees only the fields that follow.
        // The first malformed field ends the scan with false.
        std::uint32_t field = 0;
        std::uint32_t wire = 0;
        std::uint64_t scalar = 0;
        ProtoReader inner(nullptr, nullptr);
        while (!atEnd()) {
            if (!next(field, wire, scalar, inner))
                return false;
            if (field == wanted && wire == 2) {
                body = inner;
                return true;
            }
        }
        return false;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Checks, in this order, that the path exists, is a regular file, is not empty and is at most
// MaxFileBytes, each with its own message; an error while reading the status counts as missing.
// For example, a 40 MiB file is reported as "is 40 MiB".
bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (code || !std::filesystem::exists(status)) {
        error = "the model file " + path + " is missing";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "the model " + path + " is not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code || size == 0) {
        error = "the model file " + path + " is empty";
        return false;
    }
    if (size > SegmentationModel::MaxFileBytes) {
        error = "the model file " + path + " is " + std::to_string(size >> 20) +
                " MiB, far larger than a segmentation network";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // Sized to what file_size reported; a shorter read makes in.read fail.
    bytes.resize(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        error = "the model file " + path + " cannot be read";
        return false;
    }
    return true;
}

}  // namespace

struct SegmentationModel::Private {
    cv::dnn::Net net;
    cv::Mat input;  // InputHeight x InputWidth RGB, 8-bit
    cv::Mat blob;
};

SegmentationModel::SegmentationModel() : d(std::make_unique<Private>()) {}
SegmentationModel::~SegmentationModel() = default;

// Each find descends one message and keeps only its first match, so only the first graph input is
// read. Every dim entry adds one value: its dim_value, or -1 when it has none (a named dimension).
// A malformed field anywhere, or a shape with no dims, gives an empty result.
std::vector<std::int64_t> SegmentationModel::declaredInputShape(const std::uint8_t* data,
                                                                std::size_t size) {
    // ModelProto.graph (7) → GraphProto.input (11) → ValueInfoProto.type (2) →
    // TypeProto.tensor_type (1) → shape (2) → dim (1) → dim_value (1).
    ProtoReader model(data, data + size);
    ProtoReader graph(nullptr, nullptr);
    ProtoReader input(nullptr, nullptr);
    ProtoReader type(nullptr, nullptr);
    ProtoReader tensor(nullptr, nullptr);
    ProtoReader shape(nullptr, nullptr);
    if (!model.find(7, graph) || !graph.find(11, input) || !input.find(2, type) ||
        !type.find(1, tensor) || !tensor.find(2, shape))
        return {};
    std::vector<std::int64_t> dims;
    std::uint32_t field = 0;
    std::uint32_t wire = 0;
    std::uint64_t scalar = 0;
    ProtoReader dim(nullptr, nullptr);
    while (!shape.atEnd()) {
        if (!shape.next(field, wire, scalar, dim))
            return {};
        // Fields of the shape other than dim entries are skipped.
        if (field != 1 || wire != 2)
            continue;
        std::int64_t value = -1;  // a symbolic dimension
        ProtoReader unused(nullptr, nullptr);
        while (!dim.atEnd()) {
            std::uint32_t f = 0;
            std::uint32_t w = 0;
            std::uint64_t v = 0;
            if (!dim.next(f, w, v, unused))
                return {};
            // When an entry repeats dim_value, the last one is kept.
            if (f == 1 && w == 0)
                value = std::int64_t(v);
        }
        dims.push_back(value);
    }
    return dims;
}

std::unique_ptr<SegmentationModel> SegmentationModel::load(const std::string& path,
                                                           std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readWhole(path, bytes, error))
        return nullptr;
    const std::vector<std::int64_t> shape = declaredInputShape(bytes.data(), bytes.size());
    if (shape.empty()) {
        error = "the model file " + path + " is damaged or is no ONNX network";
        return nullptr;
    }
    // The comparison is exact, so a symbolic batch or swapped sides are refused, with the dims as
    // read in the message; for example, "-1 x 3 x 144 x 256".
    if (shape != std::vector<std::int64_t>{1, 3, InputHeight, InputWidth}) {
        std::string dims;
        for (std::int64_t dim : shape)
            dims += (dims.empty() ? "" : " x ") + std::to_string(dim);
        error = "the model " + path + " is another network: it takes " + dims + ", not 1 x 3 x " +
                std::to_string(InputHeight) + " x " + std::to_string(InputWidth);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SegmentationModel> model(new SegmentationModel);
    try {
        // The net is parsed from the bytes already read and checked, not from the path again.
        model->d->net =
            cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        model->d->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        model->d->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // One run on a grey picture proves that the network computes and answers in shape.
        cv::Mat probability;
        // The probe goes through infer, so its output-shape check throws a cv::Exception here;
        // OpenCV's parse errors are caught the same way.
        model->infer(cv::Mat(InputHeight, InputWidth, CV_8UC3, cv::Scalar::all(128)), probability);
    } catch (const cv::Exception& e) {
        error = "the model " + path + " cannot be used: " + e.msg;
        return nullptr;
    }
    return model;
}

void SegmentationModel::infer(const cv::Mat& upright, cv::Mat& probability) {
    const cv::Size size(InputWidth, InputHeight);
    cv::resize(upright, d->input, size, 0, 0, cv::INTER_AREA);
    // swapRB true turns BGR into RGB and 1/255 maps bytes to 0..1; with an empty size and no crop,
    // the blob is 1 x 3 x InputHeight x InputWidth.
    cv::dnn::blobFromImage(d->input, d->blob, 1.0 / 255, cv::Size(), cv::Scalar(), true, false);
    d->net.setInput(d->blob);
    cv::Mat out;
    // OpenCV runs the loops of a region nested in another on the calling thread: inside this
    // one-stripe region every layer stays on this thread and leaves the other core to the pump.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { out = d->net.forward(); });
    // Only a 1 x 1 x InputHeight x InputWidth float answer is accepted; anything else throws,
    // which load reports and the worker catches.
    if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.size[2] != InputHeight ||
        out.size[3] != InputWidth || out.type() != CV_32F)
        CV_Error(cv::Error::StsUnmatchedSizes, "the network answers in another shape");
    // The header only wraps the net's output; copyTo gives |probability| its own pixels.
    cv::Mat(InputHeight, InputWidth, CV_32F, out.ptr<float>()).copyTo(probability);
}
