/*
 * Each name is its fixed base followed by the environment suffix; an unset variable adds nothing.
 */
#include "VCamNames.h"

#include <cstdlib>

std::string VCamNames::suffix() {
    const char* value = std::getenv(SuffixVariable);
    return value ? value : "";
}

std::string VCamNames::picture() {
    return PictureBase + suffix();
}

std::string VCamNames::mutex() {
    return MutexBase + suffix();
}
