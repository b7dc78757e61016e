#include "VCamChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "CSFMServer.h"
#include "ChannelMutex.h"
#include "DebugOutput.h"
#include "ShmHelpers.h"
#include "UniqueFd.h"
#include "VCamNames.h"

namespace {

// Numbers the channels of this process for bufferName; the first one is 1.
std::atomic<int> channelCount{0};

}  // namespace

VCamChannel::VCamChannel() = default;

VCamChannel::~VCamChannel() {
    close();
}

bool VCamChannel::isOpen() const {
    return server_ && server_->view();
}

bool VCamChannel::open(int width, int height) {
    if (server_)
        return false;
    header_ = VCamHeader{};
    failure_.clear();
    failureDetail_ = Failure{};
    lastDamage_.clear();
    readerStalled_ = false;
    const std::string bufferName = BufferNamePrefix + std::to_string(++channelCount);

    const long long rows = std::llabs(height);
    const long long imageSize = (((long long)width * 24 + 31) / 32) * rows * 4;

    const std::string pictureName = VCamNames::picture();
    server_ = std::make_unique<CSFMServer>(CSFMServer::Deferred{});
    if (imageSize < 0 || imageSize > 0x7fffffffLL - HeaderBytes) {
        failOpen("virtual camera server open virtual map file failed!!", "picture size",
                 std::to_string(width) + " x " + std::to_string(height) + " is not a picture");
        return false;
    }
    if (!server_->create(pictureName.c_str(), int(imageSize) + HeaderBytes)) {
        const int error = server_->errorCode();
        failOpen("virtual camera server open virtual map file failed!!", "shared memory",
                 server_->errorText());
        inspectRefusal(pictureName, error);
        return false;
    }

    mutex_ = std::make_unique<ChannelMutex>();
    if (!mutex_->create(VCamNames::mutex().c_str())) {
        const int error = mutex_->errorCode();
        failOpen("virtual camera server create mutex failed!!", "mutex", mutex_->errorText());
        inspectRefusal(VCamNames::mutex(), error);
        return false;
    }

    header_.state = 1;
    header_.width = std::uint16_t(width);
    header_.height = std::uint16_t(rows);
    header_.imageSize = std::uint32_t(imageSize);
    header_.frameNumber = 0;
    std::memcpy(header_.bufferName, bufferName.data(),
                std::min(bufferName.size(), sizeof header_.bufferName - 1));
    return true;
}

void VCamChannel::failOpen(const char* message, const char* step, std::string reason) {
    debugOutput("%s", message);
    debugOutput("virtual camera server failed!");
    // Always shown: without it a user would only notice that no program sees the camera.
    std::fprintf(stderr, "TernBox: running without the virtual camera (%s): %s\n", step,
                 reason.c_str());
    close();
    failure_ = std::move(reason);
    failureDetail_ = Failure{};
    failureDetail_.cause = Failure::Cause::Other;
}

void VCamChannel::inspectRefusal(const std::string& name, int error) {
    failureDetail_.object = shm::posixName(name.c_str());
    if (error == EWOULDBLOCK || error == EBUSY) {
        failureDetail_.cause = Failure::Cause::InUse;
        return;
    }
    if (error != EACCES)
        return;
    // Looked at again only to name the owner or the rights; it is never used.
    UniqueFd object(shm::open(failureDetail_.object, O_RDONLY, 0));
    struct stat info {};
    if (!object.valid() || ::fstat(object.get(), &info) != 0)
        return;
    if (info.st_uid != ::geteuid()) {
        failureDetail_.cause = Failure::Cause::OtherUser;
        failureDetail_.owner = unsigned(info.st_uid);
    } else if ((info.st_mode & 077) != 0) {
        failureDetail_.cause = Failure::Cause::OpenToOthers;
        failureDetail_.mode = unsigned(info.st_mode & 07777);
    }
}

void VCamChannel::write(const std::uint8_t* data, int bytes) {
    if (!server_ || !server_->view())
        return;

    // A reader that keeps the mutex too long gets a frame written under its feet rather than
    // stopping the camera; only a mutex obtained here is released here. A reader that timed
    // out one wait (stopped, in a debugger) costs only short waits until it lets go.
    const int repairs = mutex_->repairs();
    const ChannelMutex::LockResult result =
        mutex_->lock(readerStalled_ ? StalledWaitMs : MutexWaitMs);
    if (mutex_->repairs() != repairs)
        reportDamage(mutex_->errorText());
    else if (result == ChannelMutex::LockResult::Failed)
        debugOutput("virtual camera: %s", mutex_->errorText().c_str());
    const bool locked =
        result == ChannelMutex::LockResult::Locked || result == ChannelMutex::LockResult::Recovered;
    if (result == ChannelMutex::LockResult::Recovered)
        debugOutput("virtual camera: a reader left the channel mutex broken; mutex recovered");
    if (result == ChannelMutex::LockResult::TimedOut && !readerStalled_)
        debugOutput("virtual camera: a reader holds the channel mutex; writing without it");
    readerStalled_ = !locked;

    // Another program of this user may have cut the picture short: it is grown back before the
    // copy, looked at right before it so that the mutex wait leaves no gap. A picture whose
    // name was removed is published afresh, so that readers find the camera again.
    CSFMServer::SizeCheck picture = server_->restoreSize();
    if (picture == CSFMServer::SizeCheck::Unlinked)
        picture = republish(server_->errorText()) ? CSFMServer::SizeCheck::Intact
                                                  : CSFMServer::SizeCheck::Lost;
    else if (picture != CSFMServer::SizeCheck::Intact)
        reportDamage(server_->errorText());
    if (picture != CSFMServer::SizeCheck::Lost) {
        header_.frameNumber = header_.frameNumber + 1;
        if (server_->write(0, &header_, HeaderBytes) && data && bytes > 0)
            server_->write(HeaderBytes, data,
                           std::min<std::size_t>(size_t(bytes), header_.imageSize));
        // Cut during the copy: the frame went into private memory, the next one into a new
        // object.
        if (server_->viewLost())
            republish(server_->errorText());
    }

    if (locked)
        mutex_->unlock();
}

bool VCamChannel::republish(std::string found) {
    if (server_->remake()) {
        reportDamage(found + "; published afresh");
        return true;
    }
    reportDamage(found + "; cannot publish it afresh: " + server_->errorText());
    return false;
}

void VCamChannel::reportDamage(const std::string& what) {
    ++damageCount_;
    // Shown as the failure to open is, once for each new finding rather than once a frame.
    if (what == lastDamage_)
        return;
    lastDamage_ = what;
    std::fprintf(stderr, "TernBox: the virtual camera was damaged: %s\n", what.c_str());
}

void VCamChannel::close() {
    mutex_.reset();
    server_.reset();
}
