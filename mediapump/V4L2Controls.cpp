/*
 * Exposes the settings of one V4L2 video node as DeviceControl entries for a property dialog. The
 * constructor opens the node and load builds the list once for the chosen page: the user and
 * camera controls the driver reports, one frequency control from tuner 0, or one menu control over
 * the enumerated inputs. GetValue and SetValue ask the driver on every call, choosing the ioctl by
 * page, so no value is cached. The descriptor lives as long as the object.
 */
#include "V4L2Controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DebugOutput.h"

namespace {
// Copies at most size - 1 characters and always terminates, so size must be at least 1; a
// 40-character source into a 32-byte target keeps 31 characters plus the terminator.
void copyName(char* target, size_t size, const char* source) {
    std::strncpy(target, source, size - 1);
    target[size - 1] = '\0';
}
}  // namespace

// Retries the open when a signal interrupts it. On failure fd_ stays negative and load is skipped,
// so the object lists no controls and isOpen is false.
V4L2Controls::V4L2Controls(const std::string& devicePath, Page page) : page_(page) {
    do {
        fd_ = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        debugOutput("V4L2Controls: cannot open %s: %s\n", devicePath.c_str(), std::strerror(errno));
        return;
    }
    load();
}

V4L2Controls::~V4L2Controls() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Repeats the ioctl while it fails with EINTR, so callers see only real failures and errno still
// holds that error for the messages that print it.
int V4L2Controls::ioctlRetry(unsigned long request, void* arg) {
    int result;
    do {
        result = ::ioctl(fd_, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

bool V4L2Controls::hasTuner() {
    if (fd_ < 0) {
        return false;
    }
    v4l2_tuner tuner{};
    tuner.index = 0;
    return ioctlRetry(VIDIOC_G_TUNER, &tuner) == 0;
}

// Counts inputs by asking for index 0, 1, 2 and so on until the driver refuses one; a closed node
// gives 0.
int V4L2Controls::inputCount() {
    int count = 0;
    for (;; ++count) {
        v4l2_input input{};
        input.index = unsigned(count);
        if (fd_ < 0 || ioctlRetry(VIDIOC_ENUMINPUT, &input) != 0) {
            break;
        }
    }
    return count;
}

void V4L2Controls::load() {
    controls_.clear();
    inputs_.clear();
    if (page_ == Page::Picture) {
        v4l2_queryctrl query{};
        // With the next-control flag set, each query returns the first control whose id is above
        // the one given; or-ing the flag back into the returned id at the end of the loop walks
        // every control until the driver reports no more.
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (ioctlRetry(VIDIOC_QUERYCTRL, &query) == 0) {
            const unsigned ctrlClass = V4L2_CTRL_ID2CLASS(query.id);
            // Only user and camera class controls that are neither disabled nor read-only are
            // listed; types other than the four below are skipped too, since kind stays -1.
            const bool shown =
                (ctrlClass == V4L2_CTRL_CLASS_USER || ctrlClass == V4L2_CTRL_CLASS_CAMERA) &&
                !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
            int kind = -1;
            switch (query.type) {
                case V4L2_CTRL_TYPE_INTEGER:
                    kind = DeviceControl::Integer;
                    break;
                case V4L2_CTRL_TYPE_BOOLEAN:
                    kind = DeviceControl::Boolean;
                    break;
                case V4L2_CTRL_TYPE_MENU:
                    kind = DeviceControl::Menu;
                    break;
                case V4L2_CTRL_TYPE_BUTTON:
                    kind = DeviceControl::Button;
                    break;
                default:
                    break;
            }
            if (shown && kind >= 0) {
                DeviceControl control{};
                control.id = query.id;
                copyName(control.name, sizeof control.name, reinterpret_cast<char*>(query.name));
                control.kind = kind;
                control.minimum = query.minimum;
                control.maximum = query.maximum;
                control.step = query.step;
                control.defaultValue = query.default_value;
                controls_.push_back(control);
            }
            query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        }
    } else if (page_ == Page::Tuner) {
        v4l2_tuner tuner{};
        if (ioctlRetry(VIDIOC_G_TUNER, &tuner) == 0) {
            DeviceControl control{};
            copyName(control.name, sizeof control.name, "Frequency");
            control.kind = DeviceControl::Integer;
            control.minimum = int(tuner.rangelow);
            // Clamps the upper bound to the largest int so the conversion cannot turn negative: a
            // rangehigh of 0xffffffff becomes 2147483647.
            control.maximum = int(std::min<unsigned>(tuner.rangehigh, 0x7fffffffu));
            control.step = 1;
            // Tuner and input entries keep id 0; GetValue and SetValue pick the ioctl by page and
            // do not use it.
            control.defaultValue = control.minimum;
            controls_.push_back(control);
        }
    } else {
        for (int i = 0;; ++i) {
            v4l2_input input{};
            input.index = unsigned(i);
            if (ioctlRetry(VIDIOC_ENUMINPUT, &input) != 0) {
                break;
            }
            inputs_.emplace_back(reinterpret_cast<char*>(input.name));
        }
        if (!inputs_.empty()) {
            DeviceControl control{};
            copyName(control.name, sizeof control.name, "Input");
            control.kind = DeviceControl::Menu;
            control.minimum = 0;
            // Menu values are input indices, so three inputs give the range 0 to 2, and
            // GetMenuEntry maps each value to its stored name.
            control.maximum = int(inputs_.size()) - 1;
            control.step = 1;
            controls_.push_back(control);
        }
    }
}

int V4L2Controls::GetControlCount() {
    return int(controls_.size());
}

bool V4L2Controls::GetControl(int index, DeviceControl* control) {
    if (index < 0 || index >= int(controls_.size()) || control == nullptr) {
        return false;
    }
    *control = controls_[size_t(index)];
    return true;
}

// Input names come from the list load stored; any other menu entry is asked of the driver by
// control id and item index, and a refused index returns false.
bool V4L2Controls::GetMenuEntry(int index, int value, char* buffer, int size) {
    if (index < 0 || index >= int(controls_.size()) || buffer == nullptr || size <= 0 ||
        controls_[size_t(index)].kind != DeviceControl::Menu) {
        return false;
    }
    if (page_ == Page::Inputs) {
        if (value < 0 || value >= int(inputs_.size())) {
            return false;
        }
        copyName(buffer, size_t(size), inputs_[size_t(value)].c_str());
        return true;
    }
    v4l2_querymenu menu{};
    menu.id = controls_[size_t(index)].id;
    menu.index = unsigned(value);
    if (ioctlRetry(VIDIOC_QUERYMENU, &menu) != 0) {
        return false;
    }
    copyName(buffer, size_t(size), reinterpret_cast<char*>(menu.name));
    return true;
}

bool V4L2Controls::GetValue(int index, int* value) {
    if (index < 0 || index >= int(controls_.size()) || value == nullptr) {
        return false;
    }
    // On the tuner and input pages the index only has to be in range, since each holds a single
    // control; the frequency read is that of tuner 0 because the struct starts zeroed.
    if (page_ == Page::Tuner) {
        v4l2_frequency frequency{};
        if (ioctlRetry(VIDIOC_G_FREQUENCY, &frequency) != 0) {
            return false;
        }
        *value = int(frequency.frequency);
        return true;
    }
    if (page_ == Page::Inputs) {
        int input = 0;
        if (ioctlRetry(VIDIOC_G_INPUT, &input) != 0) {
            return false;
        }
        *value = input;
        return true;
    }
    v4l2_control control{};
    control.id = controls_[size_t(index)].id;
    if (ioctlRetry(VIDIOC_G_CTRL, &control) != 0) {
        return false;
    }
    *value = control.value;
    return true;
}

bool V4L2Controls::SetValue(int index, int value) {
    if (index < 0 || index >= int(controls_.size())) {
        return false;
    }
    int result;
    if (page_ == Page::Tuner) {
        // Reads the current frequency first so the set call carries the tuner type the driver
        // reported, then replaces only the frequency.
        v4l2_frequency frequency{};
        if (ioctlRetry(VIDIOC_G_FREQUENCY, &frequency) != 0) {
            return false;
        }
        frequency.frequency = unsigned(value);
        result = ioctlRetry(VIDIOC_S_FREQUENCY, &frequency);
    } else if (page_ == Page::Inputs) {
        result = ioctlRetry(VIDIOC_S_INPUT, &value);
    } else {
        v4l2_control control{};
        control.id = controls_[size_t(index)].id;
        control.value = value;
        result = ioctlRetry(VIDIOC_S_CTRL, &control);
    }
    if (result != 0) {
        debugOutput("V4L2Controls: setting %s failed: %s\n", controls_[size_t(index)].name,
                    std::strerror(errno));
        return false;
    }
    return true;
}
