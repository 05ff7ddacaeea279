// What launchers killed in the middle of a copy leave behind: a repair copying a game file from another
// volume leaves "Data/Packs/pack1.dat.<pid>.<n>.tmp", an "/update" leaves "bin/Launcher.exe.<pid>.<n>.tmp".
// The next start of the installed launcher removes them, and nothing else: a temporary of a process that
// still runs, names of another form, and whatever a link of the installation points at stay.

#include "platform/Process.h"
#include "support/PlayerRig.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PlayerRig;
using testing_support::TempDir;

// The id of a process that has run and ended.
pid_t EndedProcess() {
    platform::ProcessStartInfo info;
    info.program = "/bin/true";
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    if (error)
        return 0;
    process.Wait();
    return process.id();
}

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Leftovers, TheNextStartRemovesTheTemporariesOfKilledCopies) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig({"--installed", "1.0.2"});
    const pid_t ended = EndedProcess();
    ASSERT_GT(ended, 0);
    const std::string killed = std::to_string(ended);
    const std::string running = std::to_string(::getpid());
    const fs::path game = rig.installation();
    const std::vector<fs::path> stale = {game / ("Data/Packs/pack1.dat." + killed + ".1.tmp"),
                                         game / ("bin/Launcher.exe." + killed + ".3.tmp")};
    for (const fs::path& file : stale)
        Write(file, std::string(1 << 20, 'x'));
    const fs::path outside = rig.root() / "outside";
    const fs::path victim = outside / ("notes." + killed + ".1.tmp");
    Write(victim, "the player's, outside the installation");
    const std::vector<fs::path> kept = {game / ("Data/Packs/pack1.dat." + running + ".1.tmp"),
                                        game / ("Data/Packs/pack1.dat.tmp." + killed + ".1"),
                                        game / ("Personal/notes." + killed + ".tmp")};
    for (const fs::path& file : kept)
        Write(file, "kept");
    fs::create_directory_symlink(outside, game / "Data/linked");
    fs::create_symlink(victim, game / ("Data/link." + killed + ".1.tmp"));

    rig.StartLauncher();
    ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 120s)) << rig.Logs();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((fs::exists(stale[0]) || fs::exists(stale[1])) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    for (const fs::path& file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(game / ("Data/link." + killed + ".1.tmp")));
}

} // namespace
