#include "launcher/game/FullVersionMove.h"

#include "basic/StrProc.h"
#include "platform/FileLock.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

struct MoveFixture : ::testing::Test {
    MoveFixture() {
        fs::create_directories(dir / "game/data");
        fs::create_directories(dir / "dl/data");
    }
    bool Move(std::initializer_list<const char*> names) {
        nstl::vector<nstl::wstring> list;
        for (const char* name : names)
            list.push_back(Wide(name));
        return FullVersion::Move(list, Wide((dir / "dl").string()), Wide((dir / "game/").string()),
                                 Wide(Log()));
    }
    std::string Log() const { return (dir / "game/Personal/Logs/move-tq-full.txt").string(); }
    TempDir dir;
};

TEST_F(MoveFixture, MovesEveryFileReplacingAndLogsEachPair) {
    dir.write("dl/data/a.pak", "new a");
    dir.write("dl/b.dat", "new b");
    dir.write("game/data/a.pak", "old a");
    EXPECT_TRUE(Move({"data/a.pak", "b.dat"}));
    EXPECT_EQ(TempDir::read(dir / "game/data/a.pak"), "new a");
    EXPECT_EQ(TempDir::read(dir / "game/b.dat"), "new b");
    EXPECT_FALSE(fs::exists(dir / "dl/data/a.pak"));
    const std::string log = TempDir::read(Log());
    EXPECT_EQ(log, (dir / "dl/data/a.pak").string() + "\n" + (dir / "game/data/a.pak").string() + "\n\n" +
                       (dir / "dl/b.dat").string() + "\n" + (dir / "game/b.dat").string() + "\n\n");
}

TEST_F(MoveFixture, NamesAreMatchedToTheDiskInAnyCase) {
    dir.write("dl/Data/Texture.PAK", "t");
    dir.write("game/DATA/texture.pak", "old");
    fs::remove_all(dir / "game/data");
    fs::remove_all(dir / "dl/data");
    EXPECT_TRUE(Move({"data\\texture.pak"}));
    EXPECT_EQ(TempDir::read(dir / "game/DATA/texture.pak"), "t");
}

TEST_F(MoveFixture, NamesThatLeaveTheFoldersStopTheMove) {
    const char* names[] = {"../outside.txt", "data/../../outside.txt", "/etc/passwd", "\\abs.txt"};
    dir.write("outside.txt", "outside");
    dir.write("dl/first.txt", "1");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Move({name}));
        EXPECT_EQ(TempDir::read(dir / "outside.txt"), "outside");
    }
    // What came before the bad name is moved; nothing after it.
    dir.write("dl/later.txt", "later");
    EXPECT_FALSE(Move({"first.txt", "../outside.txt", "later.txt"}));
    EXPECT_TRUE(fs::exists(dir / "game/first.txt"));
    EXPECT_FALSE(fs::exists(dir / "game/later.txt"));
}

TEST_F(MoveFixture, ALockedTargetStopsTheMoveAndLaterFilesStay) {
    dir.write("dl/data/one.pak", "1");
    dir.write("dl/data/two.pak", "2");
    dir.write("dl/data/three.pak", "3");
    dir.write("game/data/two.pak", "in use");
    std::error_code error;
    platform::FileLock held = platform::FileLock::Acquire((dir / "game/data/two.pak").string(), error);
    ASSERT_TRUE(held) << error.message();
    EXPECT_FALSE(Move({"data/one.pak", "data/two.pak", "data/three.pak"}));
    EXPECT_EQ(TempDir::read(dir / "game/data/one.pak"), "1");
    EXPECT_EQ(TempDir::read(dir / "game/data/two.pak"), "in use");
    EXPECT_TRUE(fs::exists(dir / "dl/data/three.pak"));
    // The log ends with the pair that failed.
    const std::string log = TempDir::read(Log());
    EXPECT_NE(log.find((dir / "game/data/two.pak").string() + "\n\n"), std::string::npos);
    EXPECT_EQ(log.find("three.pak"), std::string::npos);
}

TEST_F(MoveFixture, AMissingSourceFails) {
    EXPECT_FALSE(Move({"data/none.pak"}));
}

TEST_F(MoveFixture, NothingToMoveTouchesNoLog) {
    EXPECT_FALSE(
        FullVersion::Move({}, Wide((dir / "dl").string()), Wide((dir / "game/").string()), Wide(Log())));
    nstl::vector<nstl::wstring> one;
    one.push_back(u"x");
    EXPECT_FALSE(FullVersion::Move(one, nstl::wstring(), Wide((dir / "game/").string()), Wide(Log())));
    EXPECT_FALSE(fs::exists(Log()));
}

TEST(FullVersionDownloadFolder, TheTorrentPathWithoutItsFinalSuffixAsOnTheDisk) {
    TempDir dir;
    dir.write("Patches/Full/Rip.Torrent.Set.TORRENT", "");
    const std::string base = dir.path().string();
    const struct {
        std::string torrent;
        std::string folder;
    } cases[] = {
        {base + "/patches/full/rip.torrent.set.torrent", base + "/Patches/Full/Rip.Torrent.Set"},
        {base + "/Patches/Full/none.bin", base + "/Patches/Full/none.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(FullVersion::DownloadFolder(Wide(c.torrent))), c.folder);
}

} // namespace
