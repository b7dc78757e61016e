/*
 * Finds the running executable's folder by resolving the /proc/self/exe link.
 */
#include "ProgramFolder.h"

std::filesystem::path programFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}
