#pragma once

#include <filesystem>
#include <string>

// A folder of its own under the system's temporary folder (TMPDIR when set) for one test or one
// test suite, removed with everything in it when the object goes. Throws when none can be made, so
// that a test never writes into whatever folder it happens to run in.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ternbox-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    // Leaves the folder in place, e.g. for the logs of a test that failed.
    void keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};
