/*
 * Compares FileSystemType with the system's own statfs answer, for an existing folder and for a
 * missing path three levels below it.
 */
#include "io/FileSystemType.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/vfs.h>

namespace {

TEST(FileSystemTypeTest, AMissingPathHasTheTypeOfItsNearestFolder) {
    testing_support::TempDir dir;
    struct statfs info {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &info), 0);
    // Going through 32 unsigned bits keeps a type number with its top bit set from turning
    // negative when widened.
    const auto expected = static_cast<std::int64_t>(static_cast<std::uint32_t>(info.f_type));
    EXPECT_EQ(NFile::FileSystemType(dir.path().string()), expected);
    EXPECT_EQ(NFile::FileSystemType((dir / "not/yet/there").string()), expected);
}

} // namespace
