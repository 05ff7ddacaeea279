/*
 * Tests named shared memory: one side creates an object, others open it by the same short name,
 * and it stays until it is removed. Each object is a plain file in the user's runtime folder, so
 * the tests also inspect it with file calls, or plant one by hand to play another user or a maker
 * that has not finished. Closing a mapping does not remove the name, so the tests remove their
 * objects at the end. Failures come back through a `std::error_code`.
 */
#include "platform/SharedMemory.h"

#include "ProbeSupport.h"
#include "platform/RuntimeFolder.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::SharedMemory;
using probe_support::Eventually;
using probe_support::StartProbe;

namespace {

// A name of this test run, so that parallel runs do not meet.
std::string TestName(const char* what) {
    // In process 4711, `TestName("Shared")` gives "LauncherTestShared.4711", a single file name
    // without a slash.
    return std::string("LauncherTest") + what + "." + std::to_string(::getpid());
}

// memcpy reads the bytes without assuming anything about their alignment or type. The caller must
// know that at least four bytes are mapped, since an object without a size has a null `data()`.
std::int32_t FirstInteger(const SharedMemory& memory) {
    std::int32_t value = 0;
    std::memcpy(&value, memory.data(), sizeof value);
    return value;
}

TEST(SharedMemory, NamesAreMadePerUserAndCheckedForShape) {
    const std::string folder = platform::UserRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(SharedMemory::SystemName("LauncherGameMapFile"), folder + "/LauncherGameMapFile");
    // On Linux a backslash is an ordinary character in a file name, so the prefix stays part of
    // one name and leads to no subfolder.
    EXPECT_EQ(SharedMemory::SystemName("Global\\Launcher"), folder + "/Global\\Launcher");
    // 300 characters exceed the 255 bytes that common Linux file systems allow for a name. The
    // length 3 is spelled out because a string built from the bare literal would end at the zero
    // byte and be just "a".
    for (const std::string& bad : {std::string(""), std::string("a/b"), std::string(".."), std::string("."),
                                   std::string(300, 'x'), std::string("a\0b", 3)}) {
        EXPECT_EQ(SharedMemory::SystemName(bad), "");
        std::error_code error;
        EXPECT_FALSE(SharedMemory::Create(bad, 4, error).valid());
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
}

TEST(SharedMemory, ACreatedObjectIsSeenByAReaderAndRemoved) {
    const std::string name = TestName("Shared");
    // An earlier run with the same process id may have left this name behind, and `Create` refuses
    // a name that exists.
    SharedMemory::Remove(name);
    std::error_code error;
    {
        // The block closes both mappings before the removal below, so what follows deals with the
        // name alone.
        auto writer = SharedMemory::Create(name, 64, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_EQ(writer.size(), 64u);
        EXPECT_EQ(FirstInteger(writer), 0) << "a new object starts zero-filled";
        // A negative value has its upper bytes set too, so reading -5 back shows that the whole
        // integer arrived.
        const std::int32_t status = -5;
        std::memcpy(writer.data(), &status, sizeof status);

        auto reader = SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error);
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(reader.size(), 64u);
        EXPECT_EQ(FirstInteger(reader), -5);

        // A left-over object is never taken over by a new maker.
        EXPECT_FALSE(SharedMemory::Create(name, 64, error).valid());
        EXPECT_EQ(error, std::errc::file_exists);
    }
    EXPECT_TRUE(SharedMemory::Remove(name));
    EXPECT_TRUE(SharedMemory::Remove(name)) << "nothing left is success too";
    EXPECT_FALSE(SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error).valid());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(SharedMemory, ObjectsArePrivateFilesOfTheUser) {
    const std::string name = TestName("Private");
    std::error_code error;
    auto memory = SharedMemory::Create(name, 16, error);
    ASSERT_FALSE(error) << error.message();
    struct stat info {};
    ASSERT_EQ(::lstat(SharedMemory::SystemName(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The comparison is exact: a stray execute or setgid bit would fail as well as access for
    // others.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(SharedMemory::Remove(name));
}

TEST(SharedMemory, ANamePreMadeByAnotherUserInTheSharedFolderDoesNotBlockUs) {
    // Another user on the machine makes the name the launcher once used in /dev/shm; being root,
    // this test plays that user by handing the object over.
    ASSERT_EQ(::geteuid(), 0u) << "playing another user needs root";
    const std::string name = TestName("Squatted");
    // The older form of the name, "/<name>.<uid>"; shm_open expects the leading slash.
    const std::string shared = "/" + name + "." + std::to_string(::geteuid());
    const int fd = ::shm_open(shared.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Not a fatal check, so that the descriptor is still closed and the object unlinked further
    // down.
    EXPECT_EQ(::fchown(fd, 4321, 4321), 0);
    ::close(fd);

    std::error_code error;
    {
        auto memory = SharedMemory::Create(name, 8, error);
        EXPECT_FALSE(error) << error.message();
        EXPECT_TRUE(memory.valid());
        EXPECT_TRUE(SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error).valid());
        EXPECT_FALSE(error) << error.message();
    }
    EXPECT_TRUE(SharedMemory::Remove(name));
    ::shm_unlink(shared.c_str());
}

TEST(SharedMemory, AnObjectOfAnotherUserInOurFolderIsNotOpened) {
    ASSERT_EQ(::geteuid(), 0u) << "playing another user needs root";
    const std::string name = TestName("Foreign");
    const std::string path = SharedMemory::SystemName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Given a size so that the object looks complete and the owner remains the reason to refuse
    // it.
    EXPECT_EQ(::ftruncate(fd, 8), 0);
    EXPECT_EQ(::fchown(fd, 4321, 4321), 0);
    ::close(fd);
    std::error_code error;
    EXPECT_FALSE(SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error).valid());
    // Root can normally open a file of any owner, so this error has to come from a comparison of
    // owners and not from the open call.
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_TRUE(SharedMemory::Remove(name));
}

TEST(SharedMemory, AnObjectWithoutSizeYetOpensEmpty) {
    const std::string name = TestName("Unsized");
    const std::string systemName = SharedMemory::SystemName(name);
    // Plays a maker that has created the file but not yet sized it. mmap refuses a length of 0, so
    // such an object is reported as valid with no data, and readers must check the size before
    // they read.
    const int fd = ::open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::error_code error;
    auto memory = SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(memory.valid());
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_EQ(memory.data(), nullptr);
    SharedMemory::Remove(name);
}

TEST(SharedMemory, StatusPublishedByAnotherProcessIsRead) {
    const std::string name = TestName("Status");
    ASSERT_TRUE(SharedMemory::Remove(name));
    auto game = StartProbe({"publish-status", name, "259", "60000"});
    std::error_code error;
    SharedMemory memory;
    // The object appears, sized and zeroed, a moment before its maker writes the status into it, so
    // a reader sees 0 ("nothing yet") first, as the launcher does while it polls.
    ASSERT_TRUE(Eventually([&] {
        // Opened anew on each turn, because an object met before it had a size stays empty in that
        // mapping. The size is tested before the read, as `data()` may still be null.
        memory = SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error);
        return memory.valid() && memory.size() >= sizeof(std::int32_t) && FirstInteger(memory) != 0;
    }));
    EXPECT_EQ(FirstInteger(memory), 259);
    game.Terminate(0);
    // Waiting makes sure the maker is gone before the object is looked for again.
    game.Wait();
    // The object outlives its maker: the launcher removes it before the next start.
    EXPECT_TRUE(SharedMemory::Open(name, SharedMemory::Access::ReadOnly, error).valid());
    EXPECT_TRUE(SharedMemory::Remove(name));
}

} // namespace
