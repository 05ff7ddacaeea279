/*
 * Checks the helper that makes a name canonical within a root and the helpers that ask the disk
 * about files and folders. The first works on text alone and is driven by a table; the others run
 * on a real temporary folder.
 */
#include "io/VfsPaths.h"

#include "basic/StrProc.h"
#include "io/VfsDisk.h"
#include "io/VfsTypes.h"
#include "support/TempDir.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

using testing_support::TempDir;

namespace {

TEST(VfsPathsTest, RelativePathsAreMadeCanonicalOrRefused) {
    struct Case {
        nstl::string path;
        bool inside;
        const char* canonical;
    };
    // What counts is the depth below the root: a/../../x reaches 1, 0 and then -1 and is refused,
    // while a/.. ends at 0, the root itself, written as an empty string. The name with a zero byte
    // needs its explicit length of 3, or the string would end after the a.
    const Case cases[] = {
        {"a/b.txt", true, "a/b.txt"},
        {"a\\b.txt", true, "a/b.txt"},
        {"a//b/./c", true, "a/b/c"},
        {"a/b/../c", true, "a/c"},
        {"a/..", true, ""},
        {"", true, ""},
        {"./x", true, "x"},
        {"..", false, ""},
        {"../x", false, ""},
        {"a/../../x", false, ""},
        {"a/b/../../../x", false, ""},
        {"/etc/passwd", false, ""},
        {"\\x", false, ""},
        {"C:/x", false, ""},
        {"C:x", false, ""},
        {nstl::string("a\0b", 3), false, ""},
        {"...", true, "..."},
        {"a..b/..c", true, "a..b/..c"},
    };
    for (const Case& c : cases) {
        nstl::string out("unchanged");
        EXPECT_EQ(NVFS::MakeInsideRelative(c.path, &out), c.inside) << c.path.c_str();
        if (c.inside) {
            EXPECT_EQ(out, c.canonical) << c.path.c_str();
        }
    }
    // Input and output may be the same string, so the result must not overwrite the path while it
    // is still being read.
    nstl::string same("a/./b");
    EXPECT_TRUE(NVFS::MakeInsideRelative(same, &same));
    EXPECT_EQ(same, "a/b");
    EXPECT_FALSE(NVFS::MakeInsideRelative("a", nullptr));
}

TEST(VfsPathsTest, DiskHelpersTellFilesFromFolders) {
    TempDir dir;
    const auto file = dir.write("Sub/File.bin", "12345");
    const nstl::string filePath = file.string().c_str();
    const nstl::string folderPath = (dir / "Sub").string().c_str();
    // Must be found even where the disk itself tells upper from lower case.
    const nstl::string otherCase = (dir / "sub" / "FILE.BIN").string().c_str();
    EXPECT_TRUE(NVFS::FileExists(filePath));
    EXPECT_TRUE(NVFS::FileExists(otherCase));
    EXPECT_FALSE(NVFS::FileExists(folderPath));
    EXPECT_FALSE(NVFS::FileExists((dir / "none").string().c_str()));
    EXPECT_TRUE(NVFS::PathExistsW(StrProc::ToWide(folderPath)));
    EXPECT_TRUE(NVFS::PathExistsW(StrProc::ToWide(otherCase)));
    EXPECT_FALSE(NVFS::PathExistsW(StrProc::ToWide(folderPath + "/none")));
    EXPECT_FALSE(NVFS::PathExistsW(nstl::wstring()));
    EXPECT_EQ(NVFS::GetFileSizeByName(filePath), 5u);
    // A folder gives 0, so a size of 0 does not prove an empty file.
    EXPECT_EQ(NVFS::GetFileSizeByName(folderPath), 0u);
    NVFS::DiskFile info;
    ASSERT_TRUE(NVFS::StatDiskFile(otherCase, &info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_NEAR(static_cast<double>(info.writeTime), static_cast<double>(std::time(nullptr)), 600.0);
}

} // namespace
