/*
 * Runs the file replacing helpers against real files: move, copy, create empty, probe for writing,
 * make writable and remove a tree. The tests compare the bytes, modes and folder contents left
 * behind, after failures as well as after success, because a failed move or copy must leave the
 * target as it was. Links get special care: what a link points at has to stay untouched.
 * RenameSeam swaps the rename call so that a move between volumes can be played through on one
 * disk.
 */
#include "io/FileMove.h"

#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

nstl::string Path(const fs::path& path) {
    return nstl::string(path.string().c_str());
}

// symlink_status does not follow links, so the bits belong to the named entry itself.
fs::perms PermsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions();
}

// Names in the folder that a copy or a move could have left behind.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Replaces the rename call for the length of a scope; the destructor clears the replacement, so it
// cannot reach later tests even when a test ends early.
struct RenameSeam {
    explicit RenameSeam(NFile::RenameCall call) { NFile::ReplaceRenameCall(call); }
    ~RenameSeam() { NFile::ReplaceRenameCall(nullptr); }
};

// Fails as rename does between two file systems: -1 with errno set to EXDEV. Both are needed,
// since errno is what tells this case from other failures.
int RenameAcrossVolumes(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

TEST(FileMoveTest, AMoveReplacesTheTargetAndTakesTheSourceAway) {
    TempDir dir;
    const fs::path source = dir.write("Patches/Game/Data/a.pak", "fresh");
    const fs::path target = dir.write("Data/a.pak", "damaged and longer");
    // A read-only target must not stop the move. Its old text is also longer than the new, so a
    // leftover tail would show.
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_EQ(NFile::MoveReplacing(Path(source), Path(target)), NFile::MoveResult::Moved);
    EXPECT_EQ(TempDir::read(target), "fresh");
    EXPECT_FALSE(fs::exists(source));
}

TEST(FileMoveTest, TheTargetIsFoundWhateverTheLetterCaseOfItsName) {
    TempDir dir;
    const fs::path source = dir.write("new.pak", "fresh");
    dir.write("Data/Mixed.PAK", "damaged");
    // Both the letter case and the backslash differ from the name on disk. Reading Data/Mixed.PAK
    // afterwards shows that the existing file itself was replaced.
    EXPECT_EQ(NFile::MoveReplacing(Path(source), Path(dir / "DATA\\mixed.pak")), NFile::MoveResult::Moved);
    EXPECT_EQ(TempDir::read(dir / "Data/Mixed.PAK"), "fresh");
}

TEST(FileMoveTest, OnlyARegularFileIsMovedOrCopied) {
    TempDir dir;
    dir.write("outside/secret", "not for the game");
    fs::create_directories(dir / "folder");
    // The link leads to a regular file, so a check that followed links would accept it.
    fs::create_symlink(dir / "outside/secret", dir / "link");
    const fs::path target = dir.write("Data/a.pak", "damaged");
    for (const char* name : {"link", "folder", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NFile::MoveReplacing(Path(dir / name), Path(target)), NFile::MoveResult::Failed);
        EXPECT_FALSE(NFile::CopyReplacing(Path(dir / name), Path(target)));
        EXPECT_EQ(TempDir::read(target), "damaged");
        // A link renamed onto the target would leave a link here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    }
    EXPECT_TRUE(Leftovers(dir / "Data").empty());
}

TEST(FileMoveTest, AnotherVolumeIsToldApartAndChangesNothing) {
    TempDir dir;
    const fs::path source = dir.write("new.pak", "fresh");
    const fs::path target = dir.write("Data/a.pak", "damaged");
    RenameSeam seam(&RenameAcrossVolumes);
    // OtherVolume is distinct from Failed, and the source stays in place so that its content can
    // still be copied over.
    EXPECT_EQ(NFile::MoveReplacing(Path(source), Path(target)), NFile::MoveResult::OtherVolume);
    EXPECT_EQ(TempDir::read(source), "fresh");
    EXPECT_EQ(TempDir::read(target), "damaged");
}

TEST(FileMoveTest, ACopyReplacesTheTargetWithTheSourcesModeAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path source = dir.write("Patches/Game/bin/tool", std::string(200000, 'x'));
    // Mode 0540 lacks the owner's write bit; the copy ends as 0740, the same bits with that one
    // added.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
    const fs::path target = dir.write("bin/tool", "old");
    EXPECT_TRUE(NFile::CopyReplacing(Path(source), Path(target)));
    EXPECT_EQ(TempDir::read(target), std::string(200000, 'x'));
    EXPECT_EQ(TempDir::read(source), std::string(200000, 'x'));
    // Readable and runnable as the source was, and writable so the next update can replace it.
    EXPECT_EQ(PermsOf(target), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_TRUE(Leftovers(dir / "bin").empty());
}

TEST(FileMoveTest, ACopyIntoAMissingFolderFailsAndLeavesNothing) {
    TempDir dir;
    const fs::path source = dir.write("new.pak", "fresh");
    // The copy does not make missing folders; the caller has to have them ready.
    EXPECT_FALSE(NFile::CopyReplacing(Path(source), Path(dir / "nowhere/a.pak")));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(FileMoveTest, AnEmptyFileTakesThePlaceOfTheTarget) {
    TempDir dir;
    const fs::path target = dir.write("Data/empty.dat", "something");
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_TRUE(NFile::CreateEmptyReplacing(Path(target)));
    EXPECT_EQ(TempDir::read(target), "");
    EXPECT_TRUE(NFile::CreateEmptyReplacing(Path(dir / "Data/new.dat")));
    EXPECT_EQ(fs::file_size(dir / "Data/new.dat"), 0u);
    EXPECT_FALSE(NFile::CreateEmptyReplacing(Path(dir / "nowhere/new.dat")));
    EXPECT_TRUE(Leftovers(dir / "Data").empty());
}

TEST(FileMoveTest, WritingIsRefusedToARunningProgramAndToAFolder) {
    TempDir dir;
    const fs::path plain = dir.write("plain", "text");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    // This test program runs: its file cannot be opened for writing.
    const fs::path running = fs::read_symlink("/proc/self/exe");
    struct Case {
        fs::path path;
        bool refused;
    };
    const Case cases[] = {
        {plain, false},
        {dir / "missing", false},
        {dir / "folder", true},
        {running, true},
        // A link is never followed.
        {dir / "link-to-folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(NFile::IsWriteOpenRefused(Path(c.path)), c.refused);
    }
    // The probe must leave the content whole, so it may not truncate on opening.
    EXPECT_EQ(TempDir::read(plain), "text");
}

TEST(FileMoveTest, OnlyARegularFileIsMadeWritable) {
    TempDir dir;
    const fs::path file = dir.write("read-only", "x");
    const fs::path outside = dir.write("outside", "y");
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(outside, fs::perms::owner_read);
    fs::create_symlink(outside, dir / "link");
    EXPECT_TRUE(NFile::MakeRegularFileWritable(Path(file)));
    // 0400 becomes 0600: only the owner gains write access.
    EXPECT_EQ(PermsOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(NFile::MakeRegularFileWritable(Path(dir / "link")));
    // A mode change made through the link would show up here.
    EXPECT_EQ(PermsOf(outside), fs::perms::owner_read);
    EXPECT_FALSE(NFile::MakeRegularFileWritable(Path(dir / "missing")));
}

TEST(FileMoveTest, ATreeGoesWithItsLinksButNotWhatTheyPointAt) {
    TempDir dir;
    dir.write("outside/keep.txt", "keep");
    dir.write("Patches/Game/Data/a.pak", "a");
    // Following either link while deleting would reach the outside folder and lose keep.txt.
    fs::create_directory_symlink(dir / "outside", dir / "Patches/Game/escape");
    fs::create_symlink(dir / "outside/keep.txt", dir / "Patches/Game/Data/file-link");
    EXPECT_TRUE(NFile::RemoveTree(Path(dir / "Patches/Game")));
    EXPECT_FALSE(fs::exists(dir / "Patches/Game"));
    EXPECT_TRUE(fs::exists(dir / "Patches"));
    EXPECT_EQ(TempDir::read(dir / "outside/keep.txt"), "keep");
    // Nothing there is nothing left.
    EXPECT_TRUE(NFile::RemoveTree(Path(dir / "Patches/Game")));
    // An empty path is a failure, unlike a path with nothing at it.
    EXPECT_FALSE(NFile::RemoveTree(nstl::string()));
}

} // namespace
