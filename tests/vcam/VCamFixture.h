#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "VCamHeader.h"

// Gives every test channel names of its own (through TERNBOX_VCAM_SUFFIX, which the helper
// processes inherit), a scratch folder, and ways to run the reader tool and the helper.
class VCamFixture : public ::testing::Test {
protected:
    struct ToolRun {
        std::optional<int> status;
        std::string output;
        std::string error;
    };

    void SetUp() override;
    void TearDown() override;

    const std::string& suffix() const { return suffix_; }
    std::string scratch(const std::string& leaf) const { return scratchDir_->file(leaf).string(); }

    // ternbox-vcamread with |args|, run to its end.
    static ToolRun runTool(const std::vector<std::string>& args, int timeoutMs = 60000);
    static std::unique_ptr<ChildProcess> startTool(const std::vector<std::string>& args);
    // The helper process in |mode|; returns it once it has said its first line, or fails.
    static std::unique_ptr<ChildProcess> startHelper(const std::vector<std::string>& args,
                                                     const std::string& expectedFirstLine);

    // Another process takes the channel's mutex within 5 s: nobody holds it, or it was repaired.
    static void expectMutexFree();
    // The frame number the reader tool's "header" command shows, or "" when the tool failed.
    static std::string frameNumberRead();

    // "name: value" lines.
    static std::map<std::string, std::string> fields(const std::string& text);
    static std::vector<std::uint8_t> readFile(const std::string& path);
    static VCamHeader headerOf(const std::vector<std::uint8_t>& bytes);

    static bool shmExists(const std::string& name);
    // Permission bits of the shared-memory object |name|, or -1.
    static int shmMode(const std::string& name);

private:
    // Unlinks this test's picture and mutex names.
    static void removeNames();

    std::string suffix_;
    std::unique_ptr<TempDir> scratchDir_;
};
