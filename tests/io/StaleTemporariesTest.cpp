/*
 * Checks how temporaries left by ended processes are recognised by name and removed from a folder
 * tree. The name parser is tried first, on written-out names and on one that a live ReplacingFile
 * makes. The removal then runs with IsRunning passed in as its process check, so no real process
 * affects the outcome, and FilesBelow lists what survived.
 */
#include "io/StaleTemporaries.h"

#include "io/ReplacingFile.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Pids the tests call running; every other one has ended.
constexpr pid_t kRunning = 4242;
constexpr pid_t kEnded = 31337;

bool IsRunning(pid_t pid) {
    return pid == kRunning;
}

// Lists files, links and empty folders relative to the root, sorted because directory order is
// unspecified. The link test must come first: is_directory() follows links, so a link to a filled
// folder would otherwise be dropped from the list. The iterator itself does not enter linked
// folders by default.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_symlink() || !entry.is_directory() || fs::is_empty(entry.path()))
            names.push_back(entry.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StaleTemporaries, OnlyReplacingFilesOwnFormNamesItsMaker) {
    struct Case {
        const char* name;
        pid_t owner; // 0: not a temporary
    };
    for (const Case& c :
         {Case{"pack1.dat.4242.3.tmp", 4242}, Case{"Launcher.exe.1.1.tmp", 1}, Case{"a.b.c.77.12.tmp", 77},
          Case{".hidden.5.1.tmp", 5}, Case{"pack1.dat.tmp", 0}, Case{"x.12.tmp", 0}, Case{"x.012.1.tmp", 0},
          Case{"x.12.01.tmp", 0}, Case{"x.12.0.tmp", 0}, Case{"x.-12.1.tmp", 0}, Case{".12.1.tmp", 0},
          Case{"x.12.1.TMP", 0}, Case{"x.12.1.tmp.part", 0}, Case{"x.99999999999.1.tmp", 0},
          Case{"x.12a.1.tmp", 0}, Case{"x..1.tmp", 0}, Case{"Global.cfg.tmp.12.1", 0},
          Case{"LAU0F3A.tmp", 0}}) {
        const std::optional<pid_t> owner = NFile::ReplacingTemporaryOwner(c.name);
        // An empty optional becomes 0, the table's mark for a name that is not a temporary.
        EXPECT_EQ(owner.value_or(0), c.owner) << c.name;
    }

    // The names the writer makes are the ones taken.
    TempDir dir;
    // The file is still open while the folder is listed, so its temporary is the only entry and
    // target.bin does not exist yet.
    NFile::ReplacingFile file(nstl::string((dir / "target.bin").string().c_str()));
    ASSERT_TRUE(file.IsOpen());
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(NFile::ReplacingTemporaryOwner(names.front()), ::getpid()) << names.front();
}

TEST(StaleTemporaries, TheTemporariesOfEndedProcessesGoAndNothingElse) {
    TempDir dir;
    const fs::path root = dir / "game";
    const std::string ended = std::to_string(kEnded);
    const std::string running = std::to_string(kRunning);
    // The near misses here are a name without a pid, one with a letter before it (x31337) and one
    // whose pid is running.
    const std::vector<std::string> kept = {"Data/Packs/pack1.dat",
                                           "Data/Packs/pack1.dat.tmp",
                                           "Data/Packs/pack1.dat.x" + ended + ".1.tmp",
                                           "Data/Packs/pack1.dat." + running + ".2.tmp",
                                           "bin/Launcher.exe",
                                           "Profiles/game.version"};
    for (const std::string& path : kept)
        dir.write(root / path, "kept");
    const std::vector<std::string> stale = {"Data/Packs/pack1.dat." + ended + ".1.tmp",
                                            "bin/Launcher.exe." + ended + ".7.tmp",
                                            "Data/Deep/Er/Still/f." + ended + ".3.tmp"};
    for (const std::string& path : stale)
        dir.write(root / path, "left by a killed copy");
    // A folder of a temporary's name is none of ours.
    fs::create_directories(root / ("Data/folder." + ended + ".1.tmp"));
    // What lies behind links stays, whatever its name: a link to a folder outside, and a link of a
    // temporary's name to a file outside.
    const fs::path outside = dir / "outside";
    const fs::path victim = dir.write(outside / ("victim." + ended + ".1.tmp"), "not the installation's");
    fs::create_directory_symlink(outside, root / "Data/linked");
    fs::create_symlink(victim, root / ("bin/link." + ended + ".1.tmp"));

    // The count covers removed files only, 3 here; the folder and the link with temporary names
    // must not add to it.
    EXPECT_EQ(NFile::RemoveStaleTemporaries(nstl::string(root.string().c_str()), IsRunning), stale.size());
    std::vector<std::string> expected = kept;
    expected.push_back("Data/folder." + ended + ".1.tmp");
    // f.31337.3.tmp was the only file in Still, so its removal leaves an empty folder, which the
    // walk does not delete.
    expected.push_back("Data/Deep/Er/Still");
    expected.push_back("Data/linked");
    expected.push_back("bin/link." + ended + ".1.tmp");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = FilesBelow(root);
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::exists(victim));
}

TEST(StaleTemporaries, AStopEndsTheWalkAndAMissingRootIsNothing) {
    TempDir dir;
    // Pid 1 is not running by IsRunning's answer, so only the stop request keeps this file.
    dir.write(dir / "game/a.1.1.tmp", "x");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(NFile::RemoveStaleTemporaries(nstl::string((dir / "game").string().c_str()), IsRunning,
                                            stop.get_token()),
              0u);
    EXPECT_TRUE(fs::exists(dir / "game/a.1.1.tmp"));
    EXPECT_EQ(NFile::RemoveStaleTemporaries(nstl::string((dir / "none").string().c_str()), IsRunning), 0u);
}

} // namespace
