#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VCamHeader.h"

class CSFMServer;
class ChannelMutex;

// The writer's side of the virtual-camera channel: POSIX shared memory holding a 144-byte
// header and the bottom-up 24-bit picture, guarded by a robust process-shared mutex in a
// shared-memory object of its own. The names come from VCamNames.
class VCamChannel {
public:
    // Why open() failed, in parts a window can put in its own words.
    struct Failure {
        enum class Cause {
            None,
            OtherUser,     // the object belongs to another user (owner)
            OpenToOthers,  // the object is this user's but grants rights to others (mode)
            InUse,         // another running writer holds the object
            Other          // anything else; failure() says what
        };
        Cause cause = Cause::None;
        std::string object;  // the shared-memory name concerned, empty when none
        unsigned owner = 0;
        unsigned mode = 0;
    };

    static constexpr int HeaderBytes = 144;
    static constexpr const char* BufferNamePrefix = "FileMapVbqTrmca5eab82";
    // Longest wait for a reader that holds the mutex; the frame is written after it regardless.
    static constexpr int MutexWaitMs = 1000;
    // The wait after one timed out, until the mutex is obtained again: enough for a reader that
    // is merely busy copying, short against the frame period.
    static constexpr int StalledWaitMs = 20;

    VCamChannel();
    ~VCamChannel();
    VCamChannel(const VCamChannel&) = delete;
    VCamChannel& operator=(const VCamChannel&) = delete;

    // True when the memory and the mutex exist; a second call on an open channel returns false.
    // On failure one line on standard error says why: the program then runs without the
    // virtual camera.
    bool open(int width, int height);
    // Publishes one frame (at most imageSize bytes), waiting at most 1000 ms for the mutex;
    // after a wait that timed out, at most StalledWaitMs until the mutex is obtained again.
    // Called by one thread only; a closed channel ignores it.
    void write(const std::uint8_t* data, int bytes);
    // Unlinks the names; readers that still map them keep their view.
    void close();

    bool isOpen() const;
    // The header as it is written with the next frame (frameNumber: the last one written).
    const VCamHeader& header() const { return header_; }
    // Why the last open() failed, for the user; empty after success.
    const std::string& failure() const { return failure_; }
    const Failure& failureDetail() const { return failureDetail_; }
    // How often write() found the picture or the mutex cut short, unlinked or overwritten by
    // another program (and repaired it); each new finding is said once on standard error.
    int damageCount() const { return damageCount_; }

private:
    void failOpen(const char* message, const char* step, std::string reason);
    // Finds out, for failureDetail(), what stands in the way of the object |name|.
    void inspectRefusal(const std::string& name, int error);
    void reportDamage(const std::string& what);
    // A new picture object under the name, for one damaged or unlinked as |found| says.
    bool republish(std::string found);

    std::unique_ptr<CSFMServer> server_;
    std::unique_ptr<ChannelMutex> mutex_;
    VCamHeader header_{};
    std::string failure_;
    Failure failureDetail_;
    bool readerStalled_ = false;
    int damageCount_ = 0;
    std::string lastDamage_;
};

static_assert(sizeof(VCamHeader) == VCamChannel::HeaderBytes);
