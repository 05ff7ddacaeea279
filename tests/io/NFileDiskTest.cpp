/*
 * Tests the path functions that consult the disk, on a small tree whose names mix upper and lower
 * case. The paths passed in often differ in case or use backslashes, and the expected results
 * carry the spelling found on the disk. Each DiskFixture test builds its own tree, so files added
 * or renamed in one test do not reach the next. Tests of relative paths first enter a folder
 * through InFolder, which changes the current folder of the whole process.
 */
#include "io/FileFinder.h"
#include "io/FolderListing.h"
#include "io/NFile.h"
#include "support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// S and N convert between the two string types by pointer and length, so a zero byte inside the
// text would not cut it short.
std::string S(const nstl::string& s) {
    return std::string(s.c_str(), s.size());
}
nstl::string N(const std::string& s) {
    return nstl::string(s.c_str(), s.size());
}

// A game folder whose names on the disk are spelled differently from how the launcher names them.
class DiskFixture : public ::testing::Test {
protected:
    // The tests rely on details of this tree: Sound.PAK holds ten bytes, Empty has no content, and
    // Launcher is a file, so nothing can exist below it. The root has no trailing separator, so
    // the tests add their own.
    void SetUp() override {
        dir.write("Game/Profiles/game.VERSION", "v");
        dir.write("Game/bin/Launcher", "L");
        dir.write("Game/Data/Packs/Sound.PAK", "0123456789");
        dir.write("Game/Data/Packs/music.pak", "");
        dir.write("Game/Data/readme", "r");
        fs::create_directories(dir / "Game/Data/Packs/Empty");
        root = (dir / "Game").string();
    }
    TempDir dir;
    std::string root;
};

// Runs a block with the current folder set to a given one.
class InFolder {
public:
    // The old folder is read in the initializer, before the body changes it; the other order would
    // save the new one.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    // Goes back on every way out of the scope, including an ASSERT that returns early. As a local
    // of the test body it also runs before the fixture and its temporary folder are destroyed.
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST_F(DiskFixture, TrueCasePathSpellsEachComponentAsOnDisk) {
    // Empty components and trailing separators are dropped, so "//BIN//" ends as "/bin". A drive
    // such as "c:" is not looked up as a file name but comes back with a capital letter.
    const struct {
        std::string path;
        char separator;
        std::string spelled;
    } cases[] = {
        {root + "/profiles/GAME.version", '/', root + "/Profiles/game.VERSION"},
        {root + "\\DATA\\packs\\sound.pak", '/', root + "/Data/Packs/Sound.PAK"},
        {root + "/Data/Packs", '/', root + "/Data/Packs"},
        {root + "//BIN//", '/', root + "/bin"},
        // Spelled as on the disk: still one separator between components, the one asked for.
        {root + "//Data//Packs//", '/', root + "/Data/Packs"},
        {root + "\\Data\\Packs", '/', root + "/Data/Packs"},
        // A component missing in every spelling ends the lookup; the rest stays as written.
        {root + "/DATA/new\\file.txt", '/', root + "/Data/new\\file.txt"},
        {root + "/Data/nothing", '/', root + "/Data/nothing"},
        {root + "/nothing/at/all", '\\', root + "/nothing/at/all"},
        {"c:", '\\', "C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(NFile::GetTrueCasePath(N(c.path), c.separator)), c.spelled) << c.path;

    // The separator asked for is used between the resolved components, the root included.
    std::string backslashed = root + "/Profiles/game.VERSION";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(S(NFile::GetTrueCasePath(N(root + "/PROFILES/game.version"), '\\')), backslashed);

    // A relative path is looked up from the current folder and stays relative. The ".." is kept,
    // and the lookup goes on behind it, so both spellings of the folder become Packs.
    InFolder in(root);
    EXPECT_EQ(S(NFile::GetTrueCasePath("data/PACKS/../packs/MUSIC.PAK", '/')),
              "Data/Packs/../Packs/music.pak");
}

// ToSystemPath differs from GetTrueCasePath in two ways seen here: a trailing separator survives,
// and backslashes are turned around even in the part that is not on the disk, so "\data\New\x"
// ends in "/Data/New/x".
TEST_F(DiskFixture, SystemPathsAndExistsIgnoreLetterCase) {
    EXPECT_EQ(S(NFile::ToSystemPath(N(root + "\\PROFILES\\Game.Version"))), root + "/Profiles/game.VERSION");
    EXPECT_EQ(S(NFile::ToSystemPath(N(root + "\\data\\"))), root + "/Data/");
    EXPECT_EQ(S(NFile::ToSystemPath(N(root + "\\data\\New\\x"))), root + "/Data/New/x");

    // A folder counts as existing with or without a trailing separator. A path that goes on below
    // a file does not exist, and neither does the empty path.
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {root + "/Profiles/game.VERSION", true},
        {root + "\\profiles\\game.version", true},
        {root + "/DATA/PACKS/EMPTY", true},
        {root + "/Data/Packs/Empty/", true},
        {root + "/Data/Packs/none.pak", false},
        {root + "/bin/Launcher/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NFile::Exists(N(c.path)), c.exists) << c.path;
}

TEST_F(DiskFixture, ListingsFollowChangesOnTheDisk) {
    const nstl::string asked = N(root + "/data/NEW.TXT");
    EXPECT_FALSE(NFile::Exists(asked)); // the Data listing is now cached without the file
    dir.write("Game/Data/New.txt", "n");
    // The cache is not cleared by hand before this call, so the lookup itself has to notice that
    // the folder changed.
    EXPECT_TRUE(NFile::Exists(asked));
    EXPECT_EQ(S(NFile::ToSystemPath(asked)), root + "/Data/New.txt");

    // Only the case changes here. The same question must now give the new spelling, so a
    // remembered answer would fail.
    fs::rename(dir / "Game/Data/New.txt", dir / "Game/Data/nEw.TxT");
    EXPECT_EQ(S(NFile::ToSystemPath(asked)), root + "/Data/nEw.TxT");
    fs::remove(dir / "Game/Data/nEw.TxT");
    EXPECT_FALSE(NFile::Exists(asked));

    // Names that differ only in case: the exact spelling wins, otherwise the first in byte order.
    dir.write("Game/Data/Twin", "1");
    dir.write("Game/Data/tWIN", "2");
    // An exact match is taken although Twin sorts before it. For "twin" neither name is exact, and
    // "T" (0x54) comes before "t" (0x74), so Twin is the answer.
    EXPECT_EQ(S(NFile::ToSystemPath(N(root + "/Data/tWIN"))), root + "/Data/tWIN");
    EXPECT_EQ(S(NFile::ToSystemPath(N(root + "/Data/twin"))), root + "/Data/Twin");

    std::string spelled;
    EXPECT_FALSE(NFile::FindNameIgnoringCase(root + "/Data/readme", "x", spelled)); // not a folder
    // Lookups must also work right after the cache is emptied, when the folder has to be read
    // again.
    NFile::ClearFolderListings();
    EXPECT_TRUE(NFile::FindNameIgnoringCase(root + "/Data", "README", spelled));
    EXPECT_EQ(spelled, "readme");
}

// One writer keeps changing Packs while four readers look names up in it, so cached listings go
// out of date in the middle of their use. Sound.PAK is there the whole time and must resolve in
// every round.
TEST_F(DiskFixture, ResolvesFromSeveralThreadsWhileTheFolderChanges) {
    // Check threads resolve names while a download adds files to the same folders.
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            dir.write("Game/Data/Packs/added" + std::to_string(i) + ".PAK", "x");
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (S(NFile::ToSystemPath(N(root + "/data/PACKS/sound.pak"))) !=
                    root + "/Data/Packs/Sound.PAK")
                    failed = true;
                // The answer is ignored because the file may or may not have been written yet. The
                // call is there to mix hits and misses into the load. Rounds 200 to 299 ask again
                // for files 0 to 99.
                NFile::Exists(N(root + "/data/packs/ADDED" + std::to_string(i % 200) + ".pak"));
            }
        });
    }
    // All threads are joined before the checks, since they use the locals of this test by
    // reference.
    writer.join();
    for (auto& reader : readers)
        reader.join();
    EXPECT_FALSE(failed);
    // With the writer done, each added file must be found. A listing stored while the folder was
    // still changing must not hide the last ones.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(NFile::Exists(N(root + "/data/packs/ADDED" + std::to_string(i) + ".pak"))) << i;
}

TEST_F(DiskFixture, FullPathOfRelativeAndAbsolutePaths) {
    const std::string bin = root + "/bin";
    InFolder in(bin);
    // A ".." is resolved and a "." is kept, as in "../DATA/./packs/". At the top of the tree a
    // ".." has nothing to remove and is dropped. A missing name such as "new/thing" stays as
    // written.
    const struct {
        std::string path;
        std::string full;
    } cases[] = {
        {"..\\profiles\\GAME.version", "\\" + root.substr(1) + "\\Profiles\\game.VERSION"},
        {"../DATA/./packs/", root + "/Data/./Packs/"},
        {"LAUNCHER", bin + "/Launcher"},
        {root + "/bin/../Data/README", root + "/Data/readme"},
        {"/../" + root.substr(1) + "/DATA", root + "/Data"},
        {"../new/thing", root + "/new/thing"},
    };
    // Taken by value because the expected text is edited. Both sides are brought to forward
    // slashes, so this table checks only the components; the separator style is checked on its own
    // below.
    for (auto c : cases) {
        std::replace(c.full.begin(), c.full.end(), '\\', '/');
        nstl::string full = NFile::GetFullPath(N(c.path));
        NFile::ReplaceChar(full, '\\', '/');
        EXPECT_EQ(S(full), c.full) << c.path;
    }
    // The style of the path is kept: a backslashed relative path gives a backslashed full path.
    EXPECT_EQ(NFile::GetSeparatorStyle(NFile::GetFullPath("..\\Data\\readme")), '\\');

    nstl::string relative;
    // An empty base stands for the current folder, here bin, so the way to Data is one step up.
    NFile::RelativePath(relative, N(root + "/DATA/Packs/sound.pak"), "");
    EXPECT_EQ(S(relative), "../Data/Packs/Sound.PAK");
    // The path is itself relative to the current folder: "../profiles" from bin is Profiles in the
    // root. The base lies two folders deep, which gives two steps up.
    NFile::RelativePath(relative, "../profiles", N(root + "/data/packs"));
    EXPECT_EQ(S(relative), "../../Profiles");
}

// With keep set, only the dots are collapsed and the spelling stays. Without it the path is looked
// up below the base and takes the disk's case and forward slashes. If the lookup fails, the whole
// path stays as written: "packs/missing.pak" keeps its small p although Packs exists.
TEST_F(DiskFixture, NormalizeRelative) {
    const std::string base = root + "/data/";
    const struct {
        const char* path;
        bool keep;
        const char* normalized;
    } cases[] = {
        {"", false, ""},
        {"PACKS\\..\\Packs\\SOUND.pak", true, "Packs\\SOUND.pak"},
        {"PACKS\\..\\Packs\\SOUND.pak", false, "Packs/Sound.PAK"},
        {"packs/missing.pak", false, "packs/missing.pak"},
        {"packs\\missing.pak", false, "packs\\missing.pak"},
        {"./packs/../README", false, "./readme"},
    };
    for (const auto& c : cases) {
        // The starting text shows that the output is replaced even when the result is empty.
        nstl::string out = "unchanged";
        NFile::NormalizeRelative(out, c.path, N(base), c.keep);
        EXPECT_EQ(S(out), c.normalized) << c.path;
    }
}

// The cases run in order on one tree, so "abs/x/z/" finds abs/x already made. The last component
// becomes a folder too, even without a trailing separator and even if it looks like a file name,
// as in "c\file.txt".
TEST_F(DiskFixture, CreateDirectories) {
    InFolder in(dir.path());
    const struct {
        std::string path;
        bool complete;
        std::vector<std::string> folders; // relative to the temporary folder
    } cases[] = {
        {"a/b/", true, {"a", "a/b"}},
        {"c\\file.txt", true, {"c", "c/file.txt"}},
        {"d//e", false, {"d"}},
        {"GAME/data/New/Deeper", true, {"Game/Data/New", "Game/Data/New/Deeper"}},
        {(dir / "abs/x/y").string(), true, {"abs", "abs/x", "abs/x/y"}},
        {(dir / "abs/x/z/").string(), true, {"abs/x/z"}},
        {"Game/bin/Launcher/sub", false, {}},
        // A file where the last folder should be leaves no folder there.
        {"Game/bin/Launcher", false, {}},
        {"Game/bin/Launcher/", false, {}},
        {(dir / "Game/bin/Launcher").string(), false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NFile::CreateDirectories(N(c.path)), c.complete) << c.path;
        // For a path that fails halfway, the list holds the folders made before it stopped.
        for (const auto& folder : c.folders)
            EXPECT_TRUE(fs::is_directory(dir / folder)) << folder << " for " << c.path;
    }
    // The empty component in "d//e" stops the work after d.
    EXPECT_FALSE(fs::exists(dir / "d/e"));
    EXPECT_FALSE(fs::exists(dir / "GAME")); // the existing folder was used, not a second spelling
    // The failed cases must leave the file in their way untouched.
    EXPECT_TRUE(fs::is_regular_file(dir / "Game/bin/Launcher"));
}

TEST_F(DiskFixture, TemporaryFilesAreNewAndUnique) {
    const nstl::string tempFolder = NFile::GetTempPath();
    ASSERT_FALSE(tempFolder.empty());
    EXPECT_EQ(tempFolder.back(), '/');
    EXPECT_TRUE(fs::is_directory(S(tempFolder)));

    // The folder is passed in the wrong case, but the returned names carry the disk spelling,
    // Data.
    const nstl::string folder = N(root + "/DATA");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = S(NFile::GetTempFileName(folder, "upd"));
        // Stops here on failure, because fs::file_size below throws when there is no such file.
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(root + "/Data"));
        EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "upd");
        // The file is really created, empty, and not just named. That reserves the name, so the
        // next call has to find another.
        EXPECT_TRUE(fs::is_regular_file(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
        names.push_back(name);
    }
    // A prefix cannot lead the name out of the folder.
    const std::string escaped = S(NFile::GetTempFileName(folder, "../../x"));
    EXPECT_EQ(fs::path(escaped).parent_path(), fs::path(root + "/Data"));
    // A missing parent folder is not created; the result is an empty string.
    EXPECT_TRUE(NFile::GetTempFileName(N(root + "/no/such"), "x").empty());
}

TEST_F(DiskFixture, TemporaryFoldersAreNewAndSkipTakenNames) {
    const nstl::string folder = N(root + "/DATA");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = S(NFile::CreateTempFolder(folder, "LAUNCHER"));
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(root + "/Data"));
        const std::string leaf = fs::path(name).filename().string();
        // Three letters of the prefix, four digits and ".tmp" make eleven characters. A longer
        // prefix is cut, so LAUNCHER becomes LAU.
        ASSERT_EQ(leaf.size(), 11u) << leaf;
        EXPECT_EQ(leaf.substr(0, 3), "LAU");
        // Searching from index 3, the first character that is not an uppercase hex digit is the
        // dot at 7, so exactly four digits lie between.
        EXPECT_EQ(leaf.find_first_not_of("0123456789ABCDEF", 3), 7u) << leaf;
        EXPECT_EQ(leaf.substr(7), ".tmp");
        EXPECT_TRUE(fs::is_directory(name));
        EXPECT_TRUE(fs::is_empty(name));
        // Only the owner may read, write or enter the folder: mode 0700.
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_all) << leaf;
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
        names.push_back(name);
    }

    // Names already taken, by a folder or by a file, are passed over; the digits wrap after FFFF.
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        // The number to try first. Passing it makes the outcome predictable: with 0040 and 0041
        // taken, the folder made is LAU0042.tmp.
        unsigned first;
        const char* made;
    };
    const Case cases[] = {
        {"free", {}, 0x0010, "LAU0010.tmp"},
        {"folderTaken", {"LAU0020.tmp/"}, 0x0020, "LAU0021.tmp"},
        {"fileTaken", {"LAU0030.tmp"}, 0x0030, "LAU0031.tmp"},
        {"both", {"LAU0040.tmp/", "LAU0041.tmp"}, 0x0040, "LAU0042.tmp"},
        {"wraps", {"LAUFFFF.tmp/"}, 0xFFFF, "LAU0000.tmp"},
    };
    for (const Case& c : cases) {
        // A separate folder for each case, so the names made by one are not taken for the next.
        TempDir own;
        for (const std::string& taken : c.taken) {
            // A trailing slash in the table marks a taken folder; without it the name is taken by
            // a file.
            if (taken.back() == '/')
                fs::create_directories(own / taken);
            else
                own.write(taken, "x");
        }
        const std::string made = S(NFile::CreateTempFolder(N(own.path().string()), "LAU", c.first));
        EXPECT_EQ(made, (own / c.made).string()) << c.name;
        EXPECT_TRUE(fs::is_directory(made)) << c.name;
    }
    EXPECT_TRUE(NFile::CreateTempFolder(N(root + "/no/such"), "LAU").empty());
    // A prefix cannot lead the name out of the folder.
    const std::string escaped = S(NFile::CreateTempFolder(folder, "../../x"));
    EXPECT_EQ(fs::path(escaped).parent_path(), fs::path(root + "/Data"));
}

TEST_F(DiskFixture, FileFinderWalksAFolder) {
    // One finder serves all the searches below, so First must drop whatever the previous search
    // left.
    FileFinder finder;
    // Names come in byte order, capitals first, so Sound.PAK precedes music.pak. The mask "*.*"
    // also finds Empty, which has no dot. A pattern that ends in a separator has no mask and finds
    // nothing.
    const struct {
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {root + "/data/packs/*.PAK", {"Sound.PAK", "music.pak"}},
        {root + "\\DATA\\PACKS\\*.*", {"Empty", "Sound.PAK", "music.pak"}},
        {root + "/Data/*", {"Packs", "readme"}},
        {root + "/Data/README", {"readme"}},
        {root + "/Data/?ack?", {"Packs"}},
        {root + "/Data/*.txt", {}},
        {root + "/Nowhere/*", {}},
        {root + "/Data/", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // First already stands on the first match, so the name is read before Next is called.
        for (bool more = finder.First(N(c.pattern)); more; more = finder.Next())
            names.push_back(S(finder.GetFileName()));
        EXPECT_EQ(names, c.names) << c.pattern;
        // Running past the last match closes the finder without a call to Close.
        EXPECT_FALSE(finder.IsOpen());
    }

    ASSERT_TRUE(finder.First(N(root + "/data/packs/*")));
    EXPECT_EQ(S(finder.GetFolder()), root + "/Data/Packs/");
    EXPECT_EQ(S(finder.GetPath()), root + "/Data/Packs/Empty");
    EXPECT_TRUE(finder.IsDirectory());
    ASSERT_TRUE(finder.Next());
    EXPECT_EQ(S(finder.GetPath()), root + "/Data/Packs/Sound.PAK");
    EXPECT_FALSE(finder.IsDirectory());
    EXPECT_EQ(finder.GetSize(), 10u);
    EXPECT_FALSE(finder.IsReadOnly());
    // Closing in the middle of a search drops the rest: the name becomes empty and Next finds
    // nothing more.
    finder.Close();
    EXPECT_FALSE(finder.IsOpen());
    EXPECT_EQ(S(finder.GetFileName()), "");
    EXPECT_FALSE(finder.Next());

    ::chmod((dir / "Game/Data/readme").c_str(), 0444);
    ASSERT_TRUE(finder.First(N(root + "/Data/readme")));
    EXPECT_TRUE(finder.IsReadOnly());

    InFolder in(root + "/Data");
    // A pattern without a folder searches the current one, and the path then has no folder part
    // either.
    ASSERT_TRUE(finder.First("R*"));
    EXPECT_EQ(S(finder.GetPath()), "readme");
}

TEST_F(DiskFixture, CurrentFolderAndOwnProgramAsWideText) {
    // A folder name outside ASCII comes back as the same characters in UTF-16.
    const fs::path folder = dir / "Игра";
    fs::create_directories(folder);
    {
        InFolder in(folder);
        const nstl::wstring current = NFile::GetCurrentDirectoryW();
        // The system reports the current folder with symbolic links resolved, so the expected path
        // is resolved as well.
        EXPECT_EQ(std::u16string(current.data(), current.size()), (fs::canonical(folder)).u16string());
    }
    const nstl::wstring program = NFile::GetModuleFileName();
    // On Linux this link leads to the running program, here the test binary itself.
    EXPECT_EQ(std::u16string(program.data(), program.size()), fs::canonical("/proc/self/exe").u16string());
    EXPECT_EQ(NFile::GetModuleFileName().size(), program.size());
}

} // namespace
