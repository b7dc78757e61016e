#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CSFMClient.h"
#include "ChannelMutex.h"
#include "VCamHeader.h"

// Reads the virtual-camera channel the way any program outside TernBox does: the picture
// memory opened read-only (only when it is this user's and private), the channel mutex taken
// for one copy at a time.
class VCamReader {
public:
    enum class OpenResult {
        Opened,
        Absent,  // no writer yet, or one that is still creating the channel: try again later
        Failed   // the channel exists but cannot be used (error() says why)
    };
    enum class ReadResult { Read, Busy, Failed };

    // Opens the channel under the names every reader takes from VCamNames.
    OpenResult open();
    // Opens the channel under the given names (a reader that picks its own suffix).
    OpenResult open(const std::string& pictureName, const std::string& mutexName);
    void close();
    bool isOpen() const { return picture_.isOpened() && mutex_.isOpen(); }
    // False once the names refer to objects other than the mapped ones (a restarted writer)
    // or to none (a closed writer).
    bool isCurrent() const { return picture_.isCurrent(); }

    // Copies under the mutex: the header alone, the header and its picture, or the whole
    // mapping. Busy: the mutex stayed held for |timeoutMs|.
    ReadResult readHeader(VCamHeader& header, int timeoutMs);
    ReadResult readFrame(VCamHeader& header, std::vector<std::uint8_t>& picture, int timeoutMs);
    ReadResult readAll(std::vector<std::uint8_t>& bytes, int timeoutMs);

    const std::string& error() const { return error_; }
    const std::string& pictureName() const { return pictureName_; }

private:
    template <typename Copy>
    ReadResult underMutex(int timeoutMs, Copy copy);
    bool copyOut(std::size_t offset, void* dest, std::size_t bytes);

    CSFMClient picture_;
    ChannelMutex mutex_;
    std::string pictureName_;
    std::string error_;
};
