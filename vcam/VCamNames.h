#pragma once

#include <string>

// The names of the virtual-camera channel, the one place the writer and every reader take
// them from. A non-empty TERNBOX_VCAM_SUFFIX is appended to both, so that tests and a second
// copy of the program can run beside a TernBox the user is running without touching its camera.
class VCamNames {
public:
    static constexpr const char* PictureBase = "/BlpiGjiLhlRtfHvyuf3uof36";
    static constexpr const char* MutexBase = "/RpfhkXpcYyepe4ubg07";
    static constexpr const char* SuffixVariable = "TERNBOX_VCAM_SUFFIX";

    // Read from the environment at every call.
    static std::string suffix();
    static std::string picture();
    static std::string mutex();
};
