/*
 * Checks whether a folder's volume has room for a download, how a path is made full, and when a
 * buffer is written to disk. Most tests swap the free space source for a fake with exact figures
 * that also records the paths it was asked for; one lets the real file system answer. Both the
 * source and the current folder are shared by the whole process. The fake therefore unregisters
 * itself when it is destroyed, and tests that change the current folder put it back.
 */
#include "launcher/transfer/DiskSpaceChecker.h"

#include "basic/StrProc.h"
#include "io/FreeSpace.h"
#include "io/NFile.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// Exact figures, and the paths they were asked for.
class FakeSpace final : public IFreeSpaceSource {
public:
    // Registered for exactly its own lifetime. Two of these must not overlap, since the first to
    // be destroyed clears the source for both.
    FakeSpace() { SetFreeSpaceSource(this); }
    ~FakeSpace() override { SetFreeSpaceSource(nullptr); }

    std::optional<std::uint64_t> FreeBytes(const nstl::string& fullPath) override {
        asked.push_back(fullPath.c_str());
        return free;
    }

    // Empty until a test sets it, and an empty value stands for a failed query.
    std::optional<std::uint64_t> free;
    std::vector<std::string> asked;
};

TEST(DiskSpaceCheckerTest, EnoughOnlyWhenFreeSpaceIsStrictlyAboveTheAmount) {
    struct Case {
        std::uint64_t free;
        double asked;
        bool enough;
    };
    const Case cases[] = {
        {1000, 999, true},
        {1000, 1000, false},
        {1000, 1001, false},
        {0, 0, false},
        {1, 0, true},
        // Past 4 GiB the figures stay whole.
        {5'000'000'000ull, 4'999'999'999.0, true},
        {5'000'000'000ull, 5'000'000'000.0, false},
    };
    FakeSpace space;
    const Strong<DiskSpaceChecker> checker = DiskSpaceChecker::Create(u"/downloads/patches");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.free) + " free, " + std::to_string(c.asked) + " asked");
        space.free = c.free;
        EXPECT_EQ(checker->IsEnough(c.asked), c.enough);
    }
    // Nothing is cached: every answer came from a query of its own.
    EXPECT_EQ(space.asked.size(), std::size(cases));
}

TEST(DiskSpaceCheckerTest, AFailedQueryAnswersNotEnoughAndIsReported) {
    FakeSpace space;
    testing_support::ReportCapture reports;
    const Strong<DiskSpaceChecker> checker = DiskSpaceChecker::Create(u"/no/such/volume");
    // The fake's figure was never set, so the query fails, and even a request for 0 bytes is
    // refused.
    EXPECT_FALSE(checker->IsEnough(0));
    EXPECT_TRUE(reports.contains("free space query failed: /no/such/volume"));
}

TEST(DiskSpaceCheckerTest, ARelativeFolderThatDoesNotExistIsAskedByItsFullPath) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    FakeSpace space;
    space.free = 10;
    const Strong<DiskSpaceChecker> checker = DiskSpaceChecker::Create(u"later/../patches/");
    // The current folder is put back before the checker is asked, so the expected path can come
    // out right only if it was made full at creation. There "later/../patches/" became "patches/"
    // under the temporary folder, with its closing slash kept.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(checker->IsEnough(9));
    ASSERT_EQ(space.asked.size(), 1u);
    // The temporary folder may be reached through a symbolic link, so the expected path is built
    // from the resolved one.
    EXPECT_EQ(space.asked[0], std::filesystem::canonical(dir.path()).string() + "/patches/");
}

TEST(DiskSpaceCheckerTest, TheFileSystemAnswersForAFolderNotMadeYet) {
    TempDir dir;
    std::uint64_t existing = 0;
    std::uint64_t missing = 0;
    ASSERT_TRUE(NFile::GetFreeSpace(dir.path().c_str(), existing));
    // Neither this file nor its parent folders exist, yet the query must still succeed.
    ASSERT_TRUE(NFile::GetFreeSpace((dir / "not/made/yet/file.bin").c_str(), missing));
    EXPECT_GT(existing, 0u);
    EXPECT_GT(missing, 0u);

    const Strong<DiskSpaceChecker> checker = DiskSpaceChecker::Create(Wide((dir / "not/made").string()));
    EXPECT_TRUE(checker->IsEnough(0));
    // No volume holds a petabyte here.
    EXPECT_FALSE(checker->IsEnough(1e18));
}

TEST(DiskSpaceCheckerTest, MakeLongPathGivesTheFullCollapsedPath) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string current = std::filesystem::canonical(dir.path()).string();
    struct Case {
        std::u16string name;
        std::string full;
    };
    // An empty name stays empty and does not become the current folder. An absolute name ignores
    // the current folder but is still collapsed.
    const Case cases[] = {
        {u"file.bin", current + "/file.bin"},
        {u"a/../b/c.bin", current + "/b/c.bin"},
        {u"/abs/x/../y", "/abs/y"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.full));
        EXPECT_EQ(StrProc::ToAnsi(MakeLongPath(nstl::wstring(c.name.c_str()))).c_str(), c.full);
    }
    std::filesystem::current_path(previous);
}

class SaveBufferTest : public ::testing::Test {
protected:
    // Fills content_ with the repeating alphabet and keeps it, so a test can compare the saved
    // file with it byte for byte.
    bool Save(const std::string& name, std::size_t size = 1000) {
        content_.assign(size, 'x');
        for (std::size_t i = 0; i < size; ++i)
            content_[i] = static_cast<char>('a' + i % 26);
        return SaveBuffer(content_.data(), content_.size(), Wide(folder_.string()), name.c_str());
    }

    TempDir dir_;
    // Built from dir_, so it must be declared after it. The fixture does not create this folder;
    // saving has to.
    std::filesystem::path folder_ = dir_ / "Patches";
    std::string content_;
    FakeSpace space_;
};

TEST_F(SaveBufferTest, WritesOnlyWithMoreThanOnePointThreeTimesTheSizeFree) {
    // For 1000 bytes the limit is 1.3 * 1000 = 1300, and the free space must exceed it: 1300 is
    // refused, 1301 is enough.
    space_.free = 1300;
    EXPECT_FALSE(Save("rip.torrent"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "rip.torrent"));

    space_.free = 1301;
    EXPECT_TRUE(Save("rip.torrent"));
    EXPECT_EQ(TempDir::read(folder_ / "rip.torrent"), content_);
}

TEST_F(SaveBufferTest, NamesThatLeaveTheFolderAndEmptyNamesAreRefused) {
    // Space is ample, so a refusal can come only from the name. The second name enters "sub" and
    // climbs two levels, which lands beside the folder just as the first does; the third is an
    // absolute path.
    space_.free = 1'000'000;
    const auto outside = dir_ / "escaped.torrent";
    for (const std::string& name :
         std::vector<std::string>{"../escaped.torrent", "sub/../../escaped.torrent", outside.string(), ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Save(name));
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(SaveBuffer("x", 1, nstl::wstring(), "x.torrent"));
    // Nothing was asked of the volume for a refused name.
    EXPECT_TRUE(space_.asked.empty());
}

TEST_F(SaveBufferTest, SubfoldersAreMadeAndAFolderInTheWayFails) {
    space_.free = 1'000'000;
    EXPECT_TRUE(Save("torrents/1.2/Patch.torrent", 10));
    EXPECT_EQ(TempDir::read(folder_ / "torrents/1.2/Patch.torrent"), content_);
    // An empty buffer is still a valid save and leaves a file of zero length.
    EXPECT_TRUE(Save("empty.bin", 0));
    EXPECT_EQ(std::filesystem::file_size(folder_ / "empty.bin"), 0u);

    std::filesystem::create_directories(folder_ / "taken");
    EXPECT_FALSE(Save("taken", 10));
}

} // namespace
