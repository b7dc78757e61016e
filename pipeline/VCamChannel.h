#pragma once

#include <cstdint>
#include <memory>

class CSFMServer;

// The writer's side of the virtual-camera channel: POSIX shared memory holding a 144-byte
// header and the bottom-up 24-bit picture, guarded by a robust process-shared mutex in a
// shared-memory object of its own. (Implementation: see VCamChannel.cpp.)
class VCamChannel {
public:
    static constexpr int HeaderBytes = 144;

    VCamChannel();
    ~VCamChannel();
    VCamChannel(const VCamChannel&) = delete;
    VCamChannel& operator=(const VCamChannel&) = delete;

    // True when the memory and the mutex exist; a second call on an open channel returns false.
    bool open(int width, int height);
    // Publishes one frame (at most imageSize bytes), waiting at most 1000 ms for the mutex.
    void write(const std::uint8_t* data, int bytes);
    void close();

    bool isOpen() const;
};
