/*
 * Gives a reader access to the virtual-camera channel's shared picture memory and its mutex. open
 * maps both and tells an object that does not exist yet (Absent, worth retrying) from one that
 * cannot be used (Failed). Each read goes through underMutex, which takes the mutex, runs one copy
 * and releases it, mapping the lock outcome to Read, Busy or Failed. copyOut turns a short read
 * into a message with byte counts. error_ keeps the text of the last failure for error().
 */
#include "VCamReader.h"

#include <cerrno>
#include <cstring>

#include "VCamNames.h"

namespace {

// ENOENT and ENODATA count as a channel that is missing or not finished yet, so open reports
// Absent and callers retry instead of giving up.
bool notThereYet(int error) {
    return error == ENOENT || error == ENODATA;
}

}  // namespace

VCamReader::OpenResult VCamReader::open() {
    return open(VCamNames::picture(), VCamNames::mutex());
}

VCamReader::OpenResult VCamReader::open(const std::string& pictureName,
                                        const std::string& mutexName) {
    // Dropping any earlier mapping first lets the same reader reopen after a writer restarts.
    close();
    pictureName_ = pictureName;
    if (!picture_.open(pictureName_.c_str())) {
        error_ = picture_.errorText();
        return notThereYet(picture_.errorCode()) ? OpenResult::Absent : OpenResult::Failed;
    }
    // Memory too small for the header cannot be read at all, so this counts as Failed and is not
    // retried.
    if (picture_.size() < sizeof(VCamHeader)) {
        error_ = "shared memory \"" + pictureName_ + "\" is too small for the header";
        picture_.close();
        return OpenResult::Failed;
    }
    if (!mutex_.open(mutexName.c_str())) {
        error_ = mutex_.errorText();
        const bool later = notThereYet(mutex_.errorCode());
        // The picture is closed as well, so isOpen never sees only one of the two objects open.
        picture_.close();
        return later ? OpenResult::Absent : OpenResult::Failed;
    }
    error_.clear();
    return OpenResult::Opened;
}

void VCamReader::close() {
    mutex_.close();
    picture_.close();
}

template <typename Copy>
VCamReader::ReadResult VCamReader::underMutex(int timeoutMs, Copy copy) {
    if (!isOpen()) {
        error_ = "the channel is not open";
        return ReadResult::Failed;
    }
    switch (mutex_.lock(timeoutMs)) {
        case ChannelMutex::LockResult::Locked:
        // Recovered is handled like Locked: the copy goes ahead.
        case ChannelMutex::LockResult::Recovered:
            break;
        case ChannelMutex::LockResult::TimedOut:
            return ReadResult::Busy;
        case ChannelMutex::LockResult::Failed:
            // A page cut short by another program is named as such, not by its errno alone.
            error_ = "cannot take the channel mutex: " +
                     (mutex_.errorText().empty() ? std::string(std::strerror(mutex_.errorCode()))
                                                 : mutex_.errorText());
            return ReadResult::Failed;
    }
    const bool copied = copy();
    // The mutex is released whether or not the copy succeeded, before the result is turned into
    // Read or Failed.
    mutex_.unlock();
    return copied ? ReadResult::Read : ReadResult::Failed;
}

// Copies are read from the object rather than through the mapping, so that an object shrunk
// under the reader gives an error instead of SIGBUS.
bool VCamReader::copyOut(std::size_t offset, void* dest, std::size_t bytes) {
    const std::size_t got = picture_.read(offset, dest, bytes);
    if (got == bytes)
        return true;
    // For example, asking for 1000 bytes at offset 144 and getting 500 reports "ends after 644
    // bytes, 1144 expected".
    error_ = "shared memory \"" + pictureName_ + "\" ends after " + std::to_string(offset + got) +
             " bytes, " + std::to_string(offset + bytes) + " expected";
    return false;
}

VCamReader::ReadResult VCamReader::readHeader(VCamHeader& header, int timeoutMs) {
    return underMutex(timeoutMs, [&] { return copyOut(0, &header, sizeof header); });
}

VCamReader::ReadResult VCamReader::readFrame(VCamHeader& header, std::vector<std::uint8_t>& picture,
                                             int timeoutMs) {
    return underMutex(timeoutMs, [&] {
        if (!copyOut(0, &header, sizeof header))
            return false;
        const std::size_t size = picture_.size();
        // The announced picture must fit in the memory that follows the header. Only then is the
        // vector sized to imageSize.
        if (header.imageSize > size - sizeof header) {
            error_ = "the header announces " + std::to_string(header.imageSize) +
                     " bytes of picture, the memory holds " + std::to_string(size - sizeof header);
            return false;
        }
        picture.resize(header.imageSize);
        return copyOut(sizeof header, picture.data(), picture.size());
    });
}

VCamReader::ReadResult VCamReader::readAll(std::vector<std::uint8_t>& bytes, int timeoutMs) {
    return underMutex(timeoutMs, [&] {
        // The vector is sized to the memory's current size, so the copy covers the header and
        // picture as they stand now.
        bytes.resize(picture_.size());
        return copyOut(0, bytes.data(), bytes.size());
    });
}
