/*
 * Runs FullVersion::Move on real folders in a temporary directory, "dl" as the download and "game"
 * as the installed copy. The fixture puts files in the download and records their size and MD5
 * digest in signedFiles; Move then gets a list of names, that record, both folders and a log path,
 * and the tests read the disk and the log afterwards. The list is worked through in order and
 * stops at the first file that fails, so files before it are already moved and files after it are
 * untouched. The last test covers DownloadFolder, which derives the download's folder from a
 * torrent path.
 */
#include "launcher/game/FullVersionMove.h"

#include "basic/StrProc.h"
#include "platform/FileLock.h"
#include "support/TempDir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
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

// googletest builds a new fixture for each test, so folders, record and log never carry over from
// one test to the next. Within one test they do, which matters to tests that loop over cases.
struct MoveFixture : ::testing::Test {
    MoveFixture() {
        fs::create_directories(dir / "game/data");
        fs::create_directories(dir / "dl/data");
    }
    // A file of the full version: the download holds `bytes`, and the installed version file records
    // `signedBytes` (by default the same) under its name.
    void Download(const std::string& name, const std::string& bytes,
                  std::optional<std::string> signedBytes = std::nullopt) {
        dir.write("dl/" + name, bytes);
        Sign(name, signedBytes.value_or(bytes));
    }
    // Records the size and digest of `bytes` without touching the disk, so a test can record one
    // content and download another. "signed core!", for example, is recorded as 12 bytes plus its
    // MD5.
    void Sign(const std::string& name, const std::string& bytes) {
        MD5Context md5;
        MD5Init(md5);
        MD5Update(md5, bytes.data(), bytes.size());
        MD5Final(md5);
        SignedFile file;
        file.size = static_cast<std::uint32_t>(bytes.size());
        std::memcpy(file.digest, md5.digest, sizeof(file.digest));
        signedFiles.Add(Wide(name), file);
    }
    // Keeps the names in the order given, which the tests about stopping halfway depend on.
    bool Move(std::initializer_list<const char*> names) {
        nstl::vector<nstl::wstring> list;
        for (const char* name : names)
            list.push_back(Wide(name));
        return FullVersion::Move(list, signedFiles, Wide((dir / "dl").string()),
                                 Wide((dir / "game/").string()), Wide(Log()));
    }
    // The fixture does not create Personal/Logs, so a test that reads the log also relies on the
    // move having made these folders.
    std::string Log() const { return (dir / "game/Personal/Logs/move-tq-full.txt").string(); }
    TempDir dir;
    SignedFiles signedFiles;
};

// One target exists beforehand and the other does not, which covers both replacing a file and
// adding one.
TEST_F(MoveFixture, MovesEveryFileReplacingAndLogsEachPair) {
    Download("data/a.pak", "new a");
    Download("b.dat", "new b");
    dir.write("game/data/a.pak", "old a");
    EXPECT_TRUE(Move({"data/a.pak", "b.dat"}));
    EXPECT_EQ(TempDir::read(dir / "game/data/a.pak"), "new a");
    EXPECT_EQ(TempDir::read(dir / "game/b.dat"), "new b");
    EXPECT_FALSE(fs::exists(dir / "dl/data/a.pak"));
    const std::string log = TempDir::read(Log());
    // A pair is the source path, the target path and an empty line, and pairs follow the order of
    // the list.
    EXPECT_EQ(log, (dir / "dl/data/a.pak").string() + "\n" + (dir / "game/data/a.pak").string() + "\n\n" +
                       (dir / "dl/b.dat").string() + "\n" + (dir / "game/b.dat").string() + "\n\n");
}

TEST_F(MoveFixture, NamesAreMatchedToTheDiskInAnyCase) {
    Download("Data/Texture.PAK", "t");
    dir.write("game/DATA/texture.pak", "old");
    // The fixture's own lower-case folders have to go: on a case-sensitive disk they would be an
    // exact match for "data" beside "DATA" and "Data", and the test would not show that case is
    // ignored.
    fs::remove_all(dir / "game/data");
    fs::remove_all(dir / "dl/data");
    // The record holds "Data/Texture.PAK" while the list asks for "data\texture.pak", so the
    // lookup of the signed bytes must also ignore case and accept either separator.
    EXPECT_TRUE(Move({"data\\texture.pak"}));
    EXPECT_EQ(TempDir::read(dir / "game/DATA/texture.pak"), "t");
}

TEST_F(MoveFixture, NamesThatLeaveTheFoldersStopTheMove) {
    // The second name goes down one folder and up two, so it ends beside "dl" and "game" just as
    // the first does. The last two are rooted, one with each kind of separator.
    const char* names[] = {"../outside.txt", "data/../../outside.txt", "/etc/passwd", "\\abs.txt"};
    dir.write("outside.txt", "outside");
    Download("first.txt", "1");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Move({name}));
        EXPECT_EQ(TempDir::read(dir / "outside.txt"), "outside");
    }
    // What came before the bad name is moved; nothing after it.
    Download("later.txt", "later");
    EXPECT_FALSE(Move({"first.txt", "../outside.txt", "later.txt"}));
    EXPECT_TRUE(fs::exists(dir / "game/first.txt"));
    EXPECT_FALSE(fs::exists(dir / "game/later.txt"));
}

TEST_F(MoveFixture, ALockedTargetStopsTheMoveAndLaterFilesStay) {
    Download("data/one.pak", "1");
    Download("data/two.pak", "2");
    Download("data/three.pak", "3");
    dir.write("game/data/two.pak", "in use");
    std::error_code error;
    // The lock must stay in scope until Move has returned; the target counts as in use just as
    // long as `held` lives.
    platform::FileLock held = platform::FileLock::Acquire((dir / "game/data/two.pak").string(), error);
    ASSERT_TRUE(held) << error.message();
    EXPECT_FALSE(Move({"data/one.pak", "data/two.pak", "data/three.pak"}));
    EXPECT_EQ(TempDir::read(dir / "game/data/one.pak"), "1");
    EXPECT_EQ(TempDir::read(dir / "game/data/two.pak"), "in use");
    EXPECT_TRUE(fs::exists(dir / "dl/data/three.pak"));
    // The log ends with the pair that failed.
    const std::string log = TempDir::read(Log());
    EXPECT_NE(log.find((dir / "game/data/two.pak").string() + "\n\n"), std::string::npos);
    // The failed pair is in the log but the one after it is not, so pairs are written as they are
    // reached and not all at the start.
    EXPECT_EQ(log.find("three.pak"), std::string::npos);
}

// The full version comes unsigned: only the bytes the installed version file records go in. A data
// file and a program with other bytes, and a file it does not record, each stop the move at that
// file, whose target stays as it was.
TEST_F(MoveFixture, AFileWithOtherBytesStopsTheMoveAndItsTargetStays) {
    struct Case {
        const char* name;
        std::string downloaded;
        std::optional<std::string> recorded;
    };
    // The first download has the same 12 bytes of length as the recorded text, so the digest has
    // to tell them apart. The second starts with the recorded text but runs to 21 bytes, so
    // checking just the recorded length would let it through. The last has no record at all.
    const Case cases[] = {
        {"data/Core.dat", "hostile core", std::string("signed core!")},
        {"data/Core.dat", "signed core! and more", std::string("signed core!")},
        {"bin/Upkeeper.exe", "#!/bin/sh\nid\n", std::string("signed applier")},
        {"bin/Extra.exe", "extra", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty record in each pass, since Core.dat appears twice and an entry left
        // from an earlier case would blur what this one tests.
        signedFiles = SignedFiles();
        Download("data/first.pak", "first");
        // Written directly and not through Download, which would record these very bytes as the
        // signed ones.
        dir.write("dl/" + std::string(c.name), c.downloaded);
        if (c.recorded)
            Sign(c.name, *c.recorded);
        Download("data/later.pak", "later");
        dir.write("game/" + std::string(c.name), "installed");
        EXPECT_FALSE(Move({"data/first.pak", c.name, "data/later.pak"}));
        EXPECT_EQ(TempDir::read(dir / "game/data/first.pak"), "first");
        EXPECT_EQ(TempDir::read(dir / "game" / c.name), "installed");
        EXPECT_FALSE(fs::exists(dir / "game/data/later.pak"));
        EXPECT_EQ(TempDir::read(dir / "dl" / c.name), c.downloaded);
        // The log ends with the pair that failed.
        const std::string log = TempDir::read(Log());
        EXPECT_TRUE(log.ends_with((dir / "game" / c.name).string() + "\n\n")) << log;
        // Clears the targets and the log of this pass, or the next one would find first.pak
        // already in place.
        fs::remove_all(dir / "game");
        fs::create_directories(dir / "game/data");
    }
}

TEST_F(MoveFixture, AMissingSourceFails) {
    EXPECT_FALSE(Move({"data/none.pak"}));
}

TEST_F(MoveFixture, NothingToMoveTouchesNoLog) {
    // An empty list gives false, not a trivial success. The same holds for an empty download
    // folder below, and both calls return before the log is created.
    EXPECT_FALSE(FullVersion::Move({}, signedFiles, Wide((dir / "dl").string()),
                                   Wide((dir / "game/").string()), Wide(Log())));
    nstl::vector<nstl::wstring> one;
    one.push_back(u"x");
    EXPECT_FALSE(
        FullVersion::Move(one, signedFiles, nstl::wstring(), Wide((dir / "game/").string()), Wide(Log())));
    EXPECT_FALSE(fs::exists(Log()));
}

TEST(FullVersionDownloadFolder, TheTorrentPathWithoutItsFinalSuffixAsOnTheDisk) {
    TempDir dir;
    dir.write("Patches/Full/Rip.Torrent.Set.TORRENT", "");
    const std::string base = dir.path().string();
    // Just the last ".torrent" is cut, so the one inside the name stays. The folder
    // Rip.Torrent.Set does not exist here, so its letter case comes from the torrent file on the
    // disk. A path without that suffix comes back whole.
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
