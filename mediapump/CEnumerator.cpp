/*
 * Lists video and audio input devices by name into fixed tables of kNameSize-byte slots, and
 * separately probes V4L2 video nodes for driver names. The two enumerate calls fill their tables
 * from a GStreamer device list, and the getters read those tables afterwards. Each Get call
 * therefore reports what the last enumeration found, and VFWGetVideoCapDriverCount must run before
 * VFWGetVideoCapDriverName. Indexes handed to the getters start at 1.
 */
#include "mediapump/CEnumerator.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "GstDevices.h"

namespace {

// Copies at most |limit| bytes of |name| without splitting a UTF-8 character.
void storeName(char* slot, const char* name, size_t limit) {
    // If the byte at the cut is a UTF-8 continuation byte, the cut moves back to the start of that
    // character and drops it whole: with limit 5 and a two-byte character at bytes 4 and 5, the
    // length falls from 5 to 4.
    size_t length = std::strlen(name);
    if (length > limit) {
        length = limit;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    // Callers pass kNameSize - 1 as the limit, so the zeroed slot always keeps a terminator.
    std::memset(slot, 0, CEnumerator::kNameSize);
    std::memcpy(slot, name, length);
}

// Counts slots up to the first empty one; a gap hides every name after it.
int leadingNames(const char (*table)[CEnumerator::kNameSize], int slots) {
    int count = 0;
    while (count < slots && table[count][0] != '\0') {
        ++count;
    }
    return count;
}

int copyOut(const char* name, unsigned char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    // strncpy copies at most size - 1 bytes, and the zeroing beforehand keeps the result
    // terminated even when the name is cut.
    std::memset(buffer, 0, size_t(size));
    std::strncpy(reinterpret_cast<char*>(buffer), name, size_t(size) - 1);
    return 0;
}

// The card name of one V4L2 node, or false when there is none.
bool v4l2CardName(int number, char* name, size_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/video%d", number);
    int fd;
    do {
        // Opened non-blocking only to ask for its capabilities; a missing node or a refused query
        // just means no name.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    v4l2_capability caps{};
    int result;
    do {
        result = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    if (result != 0) {
        return false;
    }
    std::snprintf(name, size, "%s", reinterpret_cast<const char*>(caps.card));
    return name[0] != '\0';
}

}  // namespace

struct CEnumerator::Private {
    char video[kMaxVideoDevices][kNameSize] = {};
    char audio[kMaxAudioDevices][kNameSize] = {};
    char drivers[kMaxDrivers][kNameSize] = {};

    int enumerate(const char* deviceClass, char (*table)[kNameSize], int slots) {
        std::memset(table, 0, size_t(slots) * kNameSize);
        GstDeviceList devices(deviceClass);
        if (!devices.ok()) {
            return -1;
        }
        int slot = 0;
        // Unnamed devices are skipped without taking a slot, and devices beyond the table's size
        // are dropped; an empty list still returns 0.
        for (size_t i = 0; i < devices.size() && slot < slots; ++i) {
            const std::string name = devices.name(i);
            if (name.empty()) {
                continue;
            }
            storeName(table[slot++], name.c_str(), kNameSize - 1);
        }
        return 0;
    }
};

CEnumerator::CEnumerator() : d(std::make_unique<Private>()) {}
CEnumerator::~CEnumerator() = default;

int CEnumerator::EnumerateAudioDevice() {
    return d->enumerate("Audio/Source", d->audio, kMaxAudioDevices);
}

int CEnumerator::EnumerateVideoDevice() {
    return d->enumerate("Video/Source", d->video, kMaxVideoDevices);
}

int CEnumerator::GetMaxVideoDevice() {
    return leadingNames(d->video, kMaxVideoDevices);
}

int CEnumerator::GetMaxAudioDevice() {
    return leadingNames(d->audio, kMaxAudioDevices);
}

int CEnumerator::GetVideoDeviceInfo(int index, unsigned char* buffer, int size) {
    const int count = GetMaxVideoDevice();
    if (count == 0 || index <= 0 || index > count || index > kMaxVideoDevices) {
        return -1;
    }
    return copyOut(d->video[index - 1], buffer, size);
}

int CEnumerator::GetAudioDeviceInfo(int index, unsigned char* buffer, int size) {
    const int count = GetMaxAudioDevice();
    if (count == 0 || index <= 0 || index > count || index > kMaxAudioDevices) {
        return -1;
    }
    return copyOut(d->audio[index - 1], buffer, size);
}

int CEnumerator::VFWGetVideoCapDriverCount() {
    std::memset(d->drivers, 0, sizeof d->drivers);
    int found = 0;
    for (int i = 0; i < kMaxDrivers; ++i) {
        char name[80] = {};
        // A name is kept in the slot of its node number, so a missing /dev/video0 and a found
        // /dev/video1 leave slot 0 empty. Names that isOwnOutputCamera accepts are left out.
        if (v4l2CardName(i, name, sizeof name) && !isOwnOutputCamera(name)) {
            storeName(d->drivers[i], name, kNameSize - 1);
            ++found;
        }
    }
    return found;
}

int CEnumerator::VFWGetVideoCapDriverName(int index, unsigned char* buffer, int size) {
    if (index < 1 || index > kMaxDrivers || buffer == nullptr || size <= 0) {
        return -1;
    }
    // Walks the non-empty slots in order, so index 1 means the first driver found, not
    // /dev/video1.
    int seen = 0;
    for (int i = 0; i < kMaxDrivers; ++i) {
        if (d->drivers[i][0] != '\0' && ++seen == index) {
            return copyOut(d->drivers[i], buffer, size);
        }
    }
    return -1;
}

int CEnumerator::VFWTestDriver(HWND, int) {
    return 0;
}
