#pragma once

#include <string>
#include <vector>

#include "mediapump/IPropertyDialogHandler.h"

// The settings of a V4L2 capture device, one page at a time: the picture controls, the tuner
// frequency, or the choice of video input.
class V4L2Controls : public IDeviceControls {
public:
    enum class Page { Picture, Tuner, Inputs };

    V4L2Controls(const std::string& devicePath, Page page);
    ~V4L2Controls();
    V4L2Controls(const V4L2Controls&) = delete;
    V4L2Controls& operator=(const V4L2Controls&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool hasTuner();
    int inputCount();

    int GetControlCount() override;
    bool GetControl(int index, DeviceControl* control) override;
    bool GetMenuEntry(int index, int value, char* buffer, int size) override;
    bool GetValue(int index, int* value) override;
    bool SetValue(int index, int value) override;

private:
    int ioctlRetry(unsigned long request, void* arg);
    void load();

    int fd_ = -1;
    Page page_;
    std::vector<DeviceControl> controls_;
    std::vector<std::string> inputs_;
};
