#pragma once

#include <filesystem>

// The folder of the running test program: the build's bin/ folder, where the libraries the
// program loads at run time (encoders, filters) lie beside it.
std::filesystem::path programFolder();
