/*
 * Gives each VCam test its own shared-memory names and the tools to look at them from outside.
 * SetUp puts a suffix unique to this process and test into an environment variable, which the
 * channel under test and every spawned child inherit. Both SetUp and TearDown unlink the names.
 * runTool and startHelper start the read tool and the helper as ChildProcess objects. The other
 * helpers parse the tool's "key: value" output, read dumps and headers, and check whether a
 * shared-memory object exists and what its mode is.
 */
#include "VCamFixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "VCamNames.h"

using namespace std::chrono_literals;

void VCamFixture::SetUp() {
    static int testCount = 0;
    // The counter lives as long as the process, so for process 1234 the third test gets
    // "_test1234_3".
    suffix_ = "_test" + std::to_string(::getpid()) + "_" + std::to_string(++testCount);
    ::setenv(VCamNames::SuffixVariable, suffix_.c_str(), 1);
    // Names an earlier process with the same id left behind (ids are reused within a run of
    // the whole suite): a test must start without a channel.
    removeNames();
    scratchDir_ = std::make_unique<TempDir>("ternbox-vcam");
}

void VCamFixture::TearDown() {
    // Names a failed test left behind.
    ::setenv(VCamNames::SuffixVariable, suffix_.c_str(), 1);
    removeNames();
    ::unsetenv(VCamNames::SuffixVariable);
    scratchDir_.reset();
}

void VCamFixture::removeNames() {
    ::shm_unlink(VCamNames::picture().c_str());
    ::shm_unlink(VCamNames::mutex().c_str());
}

VCamFixture::ToolRun VCamFixture::runTool(const std::vector<std::string>& args, int timeoutMs) {
    auto tool = startTool(args);
    ToolRun run;
    // The status is empty if the tool is still running at the deadline, and the ChildProcess
    // destructor then kills it. The outputs include what was drained after it exited.
    run.status = tool->wait(std::chrono::milliseconds(timeoutMs));
    run.output = tool->output();
    run.error = tool->error();
    return run;
}

std::unique_ptr<ChildProcess> VCamFixture::startTool(const std::vector<std::string>& args) {
    // posix_spawn searches no PATH, so the build supplies the tool's full path.
    std::vector<std::string> argv{VCAMREAD_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

std::unique_ptr<ChildProcess> VCamFixture::startHelper(const std::vector<std::string>& args,
                                                       const std::string& expectedFirstLine) {
    std::vector<std::string> argv{VCAM_HELPER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // EXPECT rather than ASSERT, so the helper is returned even when it failed to start or printed
    // something else. "(nothing)" marks a missing line in the message.
    auto helper = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(helper->started());
    const std::optional<std::string> line = helper->readLine(20s);
    EXPECT_EQ(line.value_or("(nothing)"), expectedFirstLine) << helper->error();
    return helper;
}

void VCamFixture::expectMutexFree() {
    // "try-lock 5000" prints "locked" once it gets the mutex and exits 0.
    auto reader = startHelper({"try-lock", "5000"}, "locked");
    EXPECT_EQ(reader->wait(20s), 0);
}

std::string VCamFixture::frameNumberRead() {
    const ToolRun run = runTool({"header"});
    EXPECT_EQ(run.status, 0) << run.error;
    // An empty string is returned when the tool failed, so comparisons fail without parsing
    // missing output.
    return run.status == 0 ? fields(run.output)["frameNumber"] : std::string();
}

std::map<std::string, std::string> VCamFixture::fields(const std::string& text) {
    std::map<std::string, std::string> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first ": ", so values may contain it. Lines without it are skipped,
        // and a repeated key keeps its last value.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            result[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return result;
}

std::vector<std::uint8_t> VCamFixture::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

VCamHeader VCamFixture::headerOf(const std::vector<std::uint8_t>& bytes) {
    // Too few bytes leave a zeroed header.
    VCamHeader header{};
    if (bytes.size() >= sizeof header)
        std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

bool VCamFixture::shmExists(const std::string& name) {
    // Opening also fails when access is denied, which is reported the same as absence.
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int VCamFixture::shmMode(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return -1;
    struct stat info {};
    const int rc = ::fstat(fd, &info);
    ::close(fd);
    // Keeps the permission and special bits and drops the file type, so 0100600 gives 0600.
    return rc == 0 ? int(info.st_mode & 07777) : -1;
}
