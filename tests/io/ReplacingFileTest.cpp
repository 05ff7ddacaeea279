/*
 * Checks the two one-call disk writers, the one that replaces and the one that appends, by running
 * them in a temporary folder and reading the result back.
 */
#include "io/ReplacingFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

nstl::string Path(const std::filesystem::path& path) {
    return nstl::string(path.string().c_str());
}

TEST(WholeFileWritesTest, AWriteReplacesEverythingThatWasThere) {
    testing_support::TempDir dir;
    const auto file = dir.write("resume.dat", "a longer old content");
    ASSERT_TRUE(NFile::WriteWholeFile(Path(file), "new", 3));
    EXPECT_EQ(testing_support::TempDir::read(file), "new");

    const auto fresh = dir / "fresh.torrent";
    // With a length of 0 the file must still come into being, which the stat below confirms.
    ASSERT_TRUE(NFile::WriteWholeFile(Path(fresh), "", 0));
    EXPECT_EQ(testing_support::TempDir::read(fresh), "");
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // 0022 holds the write bits of group and others, so mode 0644 passes and 0664 does not.
    EXPECT_EQ(info.st_mode & 0022, 0u) << "nobody else may write it";
}

TEST(WholeFileWritesTest, AnAppendAddsAtTheEndAndCreatesAMissingFile) {
    testing_support::TempDir dir;
    const auto log = dir / "launcher-downloader.log";
    ASSERT_TRUE(NFile::AppendToFile(Path(log), "one\n"));
    ASSERT_TRUE(NFile::AppendToFile(Path(log), "two\n"));
    EXPECT_EQ(testing_support::TempDir::read(log), "one\ntwo\n");
}

TEST(WholeFileWritesTest, AFileThatCannotBeOpenedIsAFailureAndLeavesNothing) {
    testing_support::TempDir dir;
    const auto missing = dir / "no/such/folder/file";
    EXPECT_FALSE(NFile::WriteWholeFile(Path(missing), "x", 1));
    EXPECT_FALSE(NFile::AppendToFile(Path(missing), "x"));
    // Looking for the topmost missing folder shows that neither call made part of the path before
    // it failed.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

} // namespace
