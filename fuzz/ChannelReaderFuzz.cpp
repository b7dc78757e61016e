// The channel reader against a fuzzed header and object size: the picture memory is made with
// the fuzzed bytes at a fuzzed size, shrunk or grown under the open reader, and read every way
// the reader reads it. Nothing it reports may lie outside what the memory held.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CSFMServer.h"
#include "ChannelMutex.h"
#include "VCamNames.h"
#include "VCamReader.h"

namespace {

constexpr std::size_t MaxObjectBytes = 1 << 20;

std::uint32_t take32(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Names of this process only, so that a user's TernBox is never touched.
    const std::string suffix = "_fuzz" + std::to_string(::getpid());
    ::setenv(VCamNames::SuffixVariable, suffix.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t objectBytes = take32(data, size) % MaxObjectBytes;
    const std::size_t laterBytes = take32(data, size) % MaxObjectBytes;

    CSFMServer picture(CSFMServer::Deferred{});
    if (!picture.create(VCamNames::picture().c_str(), int(objectBytes)))
        return 0;
    std::memcpy(picture.view(), data, size < objectBytes ? size : objectBytes);
    ChannelMutex mutex;
    if (!mutex.create(VCamNames::mutex().c_str()))
        return 0;

    VCamReader reader;
    if (reader.open() != VCamReader::OpenResult::Opened)
        return 0;
    const int fd = ::shm_open(VCamNames::picture().c_str(), O_RDWR, 0);
    if (fd >= 0) {
        if (::ftruncate(fd, off_t(laterBytes)) != 0)
            __builtin_trap();
        ::close(fd);
    }

    VCamHeader header{};
    std::vector<std::uint8_t> bytes;
    if (reader.readFrame(header, bytes, 0) == VCamReader::ReadResult::Read &&
        (bytes.size() != header.imageSize || sizeof header + bytes.size() > laterBytes))
        __builtin_trap();
    if (reader.readAll(bytes, 0) == VCamReader::ReadResult::Read && bytes.size() > laterBytes)
        __builtin_trap();
    if (reader.readHeader(header, 0) == VCamReader::ReadResult::Read && laterBytes < sizeof header)
        __builtin_trap();
    return 0;
}
