/*
 * Tests the shared-memory frame server and client and the channel mutex through the VCamFixture
 * helpers. Objects use the default name or a name with suffix() appended; the server writes
 * through its view and the client's mapping must see the same bytes. Further checks cover a second
 * writer on a held name or backing file being refused, closing removing the name while old
 * mappings keep their bytes, and the mutex's time-out, owner-only unlock and errors on a missing
 * name.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CSFMClient.h"
#include "CSFMServer.h"
#include "ChannelMutex.h"
#include "VCamFixture.h"

namespace {

// The permissions of the mapping of |view| in this process, as /proc/self/maps shows them.
std::string mappingPermissions(const void* view) {
    // Each line of /proc/self/maps begins with a hexadecimal "begin-end" range and a permission
    // field such as "r--p"; the first range holding the address gives its field, and an empty
    // string means none does.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto address = reinterpret_cast<std::uintptr_t>(view);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        const std::size_t dash = range.find('-');
        const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The range is half-open: the end address belongs to the next mapping.
        if (address >= begin && address < end)
            return permissions;
    }
    return "";
}

}  // namespace

using CSFMTest = VCamFixture;

// The inner scope ends server and client before the last check, so the name's removal follows from
// the server going.
TEST_F(CSFMTest, DefaultServerMakesTheDefaultObjectForTheDefaultClient) {
    {
        CSFMServer server;
        ASSERT_NE(server.view(), nullptr) << server.errorText();
        EXPECT_EQ(server.size(), 65536);
        EXPECT_EQ(server.name(), "_SFM_OBJ_");
        EXPECT_EQ(shmMode("/_SFM_OBJ_"), 0600);
        EXPECT_TRUE(std::all_of(server.view(), server.view() + server.size(),
                                [](std::uint8_t b) { return b == 0; }));
        std::memcpy(server.view() + 100, "picture", 7);

        CSFMClient client;
        const std::uint8_t* view = client.open(nullptr);
        ASSERT_NE(view, nullptr) << client.errorText();
        EXPECT_EQ(client.size(), 65536u);
        EXPECT_EQ(std::memcmp(view + 100, "picture", 7), 0);
        // The client maps read-only: the first three permission letters must be "r--".
        EXPECT_EQ(mappingPermissions(view).substr(0, 3), "r--");
        EXPECT_TRUE(client.isCurrent());
    }
    EXPECT_FALSE(shmExists("/_SFM_OBJ_"));
}

TEST_F(CSFMTest, NamesWithAndWithoutLeadingSlashAreTheSameObject) {
    const std::string name = "ternbox-csfm" + suffix();
    // A Deferred server makes nothing until create, and create with size 0 picks DefaultSize.
    CSFMServer server(CSFMServer::Deferred{});
    EXPECT_EQ(server.view(), nullptr);
    EXPECT_FALSE(shmExists("/" + name));
    ASSERT_TRUE(server.create(name.c_str(), 0)) << server.errorText();
    EXPECT_EQ(server.size(), CSFMServer::DefaultSize);
    server.view()[0] = 0x5A;

    CSFMClient client;
    ASSERT_NE(client.open(("/" + name).c_str()), nullptr) << client.errorText();
    EXPECT_EQ(client.view()[0], 0x5A);

    // A name held by a live writer is refused, even within one process.
    CSFMServer second(CSFMServer::Deferred{});
    // The refusal leaves the first object untouched, as the client's unchanged byte shows below.
    EXPECT_FALSE(second.create(("/" + name).c_str(), 4096));
    EXPECT_EQ(second.view(), nullptr);
    EXPECT_NE(second.errorText().find("held by another running writer"), std::string::npos)
        << second.errorText();
    EXPECT_EQ(client.view()[0], 0x5A);

    // After close the name is gone and isCurrent turns false, yet the client's existing mapping
    // still reads the old byte; a new client gets ENOENT.
    server.close();
    EXPECT_FALSE(shmExists("/" + name));
    EXPECT_FALSE(client.isCurrent());
    EXPECT_EQ(client.view()[0], 0x5A);
    CSFMClient late;
    EXPECT_EQ(late.open(name.c_str()), nullptr);
    EXPECT_EQ(late.errorCode(), ENOENT);
}

TEST_F(CSFMTest, BackingFileHoldsTheMappingAndIsLockedByItsWriter) {
    // With a file path the mapping lives in that file, which keeps its 8192 bytes after the server
    // goes; a second server on the same file is refused while the first lives.
    const std::string path = scratch("backing.bin");
    {
        CSFMServer server(CSFMServer::Deferred{}, path.c_str());
        ASSERT_TRUE(server.create("ternbox-file", 8192)) << server.errorText();
        EXPECT_EQ(server.filePath(), path);
        std::memcpy(server.view() + 8000, "kept", 4);

        CSFMServer rival(CSFMServer::Deferred{}, path.c_str());
        EXPECT_FALSE(rival.create("ternbox-file", 8192));
        EXPECT_NE(rival.errorText().find("held by another running writer"), std::string::npos);
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8000, "kept", 4), 0);

    // Mapping again keeps the content and the path.
    CSFMServer again(CSFMServer::Deferred{}, path.c_str());
    // A 4096-byte create followed by an 8192-byte one on the same file must still show the bytes
    // written at offset 8000 by the earlier server.
    ASSERT_TRUE(again.create("ternbox-file", 4096)) << again.errorText();
    ASSERT_TRUE(again.create("ternbox-file", 8192)) << again.errorText();
    EXPECT_EQ(std::memcmp(again.view() + 8000, "kept", 4), 0);
}

TEST_F(CSFMTest, ChannelMutexLocksTimesOutAndRefusesForeignUnlocks) {
    const std::string name = "ternbox-mutex" + suffix();
    ChannelMutex writer;
    ASSERT_TRUE(writer.create(name.c_str())) << writer.errorText();
    ChannelMutex reader;
    ASSERT_TRUE(reader.open(name.c_str())) << reader.errorText();

    // The lock belongs to the thread that took it: another thread times out, and its unlock
    // through a different object on the same name fails with EPERM.
    EXPECT_EQ(reader.lock(100), ChannelMutex::LockResult::Locked);
    // Another thread (the pump's, in the program) neither gets it nor can release it.
    std::thread other([&] {
        EXPECT_EQ(writer.lock(50), ChannelMutex::LockResult::TimedOut);
        EXPECT_FALSE(writer.unlock());
        EXPECT_EQ(writer.errorCode(), EPERM);
    });
    other.join();
    EXPECT_TRUE(reader.unlock());
    // A zero wait still takes a mutex that is free.
    EXPECT_EQ(writer.lock(0), ChannelMutex::LockResult::Locked);
    EXPECT_TRUE(writer.unlock());

    ChannelMutex absent;
    EXPECT_FALSE(absent.open(("ternbox-none" + suffix()).c_str()));
    EXPECT_EQ(absent.errorCode(), ENOENT);
    // A mutex that never opened reports Failed instead of blocking.
    EXPECT_EQ(absent.lock(0), ChannelMutex::LockResult::Failed);
}
