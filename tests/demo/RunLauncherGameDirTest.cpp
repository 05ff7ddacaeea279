// scripts/run-launcher with GAME_DIR: an installation gets the build's launcher, said before and made
// executable, and a run without a display ends as the demo's does; a folder without a version file is
// left as it is and its own launcher runs.

#include "demo/ScriptRun.h"
#include "support/OwnNetwork.h"
#include "support/PublisherFixture.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// The demo publisher's installation, one road behind its server, which runs while the object lives; the
// installation's settings name it.
class Publisher {
public:
    // The folder given as --root is the one demo_script::Environment hands the script as DEMO_DIR,
    // so server and run work on the same demo. A test declares its Publisher first, which keeps
    // the server up until the test body ends.
    explicit Publisher(const fs::path& demo)
        : server_(testing_support::StandIn::Start(demo_script::BuildFolder() / "tests/demo/demo_publisher",
                                                  {"--root", demo.string()})) {}

private:
    testing_support::StandIn server_;
};

// The members are initialised in the order they are declared, and each path is built from the one
// before it: dir, then demo, then game. Moving one above its source would read an object that
// isn't constructed yet.
class RunLauncherGameDir : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("LAUNCHER_TEST_BINARY_DIR"))
            GTEST_SKIP() << "needs the build folder";
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "no development key to sign the version files with";
        // This comes before the test body, so a Publisher started there and the script share the
        // network that the run is told to stay in.
        testing_support::IsolateNetwork();
        environment.Set("GAME_DIR", game.string());
        environment.Set("SCREENS_DIR", (dir / "screens").string());
        // Only the run's environment loses DISPLAY. The test process keeps its own, which the last
        // test reads and sets again.
        environment.Unset("DISPLAY");
    }

    // Runs the script to its end (at most `limit`); answers its exit code.
    std::uint32_t Run(std::chrono::seconds limit, const std::vector<std::string>& arguments = {}) {
        // `limit` has to outlast the script's own DEMO_TIME_LIMIT, as 200 s does for 150 and 90 s
        // for 8; otherwise the run is terminated here before it can report its own end.
        platform::Process run = demo_script::Start(environment, errorsFile, arguments);
        if (!run.Wait(limit)) {
            run.Terminate(1);
            run.Wait();
            ADD_FAILURE() << "the run did not end within " << limit.count() << " s";
        }
        // A run without an exit code answers 4294967295, which matches neither the 0 nor the 1
        // that the tests expect.
        return run.ExitCode().value_or(~0u);
    }
    std::string Errors() const { return TempDir::read(errorsFile); }

    TempDir dir;
    fs::path demo = dir / "demo";
    fs::path game = demo / "Talvor";
    fs::path errorsFile = dir / "errors.txt";
    platform::Environment environment = demo_script::Environment(demo);
};

// Paths are relative to `folder` and sorted by the set, so two listings compare equal whatever
// order the directory is read in. Folders end in a slash, as "bin/" beside "bin/Launcher.exe", so
// a new empty folder shows too. Contents are not compared.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        files.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    return files;
}

TEST_F(RunLauncherGameDir, AnInstallationGetsTheBuildsLauncherSaidBeforeAndEndsOnceThePageWaitsForPlay) {
    Publisher publisher(demo);
    // The installation's own launcher, which no one may run.
    dir.write("demo/Talvor/bin/Launcher.exe", "an older launcher\n");
    // Mode 0644 has no execute bit, so the owner_exec check below holds only if the run has set
    // it.
    fs::permissions(game / "bin/Launcher.exe", fs::perms(0644));
    environment.Set("DEMO_TIME_LIMIT", "150");

    EXPECT_EQ(Run(200s), 0u) << Errors();
    const std::string errors = Errors();
    // Standard error goes to one file in the order it is written, so a smaller offset means said
    // earlier.
    const std::size_t said = errors.find("replaces " + (game / "bin/Launcher.exe").string());
    EXPECT_NE(said, std::string::npos) << errors;
    EXPECT_LT(said, errors.find("no display")) << "said before the run" << errors;
    EXPECT_EQ(TempDir::read(game / "bin/Launcher.exe"),
              TempDir::read(demo_script::BuildFolder() / "client/launcher/Launcher"));
    EXPECT_NE(fs::status(game / "bin/Launcher.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(errors.find("the page waits for the player"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(game / "bin/Resources")) << "the watcher's probe stays";
}

// The bound of 8 s runs out while the patch question is still waiting its ten, so the page can't
// get to Play. The script then ends with 1 instead of 0.
TEST_F(RunLauncherGameDir, ARoadThatDoesNotReachPlayEndsAfterItsBoundSayingWhereThePageStopped) {
    Publisher publisher(demo);
    // The patch question waits ten seconds for the player before it answers itself.
    environment.Set("DEMO_TIME_LIMIT", "8");

    EXPECT_EQ(Run(90s), 1u) << Errors();
    std::string lastEvent;
    std::istringstream log(TempDir::read(dir / "screens.log"));
    // A line counts only if it reads as a word, a number and a name, and the word is "event";
    // others are passed over. "event 3.5 Patching.OnAnswer" sets lastEvent to "Patching.OnAnswer",
    // and a later event replaces it.
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string kind;
        double at = 0;
        std::string name;
        if (fields >> kind >> at >> name && kind == "event")
            lastEvent = name;
    }
    const std::string errors = Errors();
    EXPECT_NE(errors.find("the page did not wait for Play within 8s; "), std::string::npos) << errors;
    // With no event in the log there is no name to look for, and the message about the bound is
    // checked alone.
    if (!lastEvent.empty()) {
        EXPECT_NE(errors.find("the page's last event was " + lastEvent), std::string::npos) << errors;
    }
}

// No Publisher is started here, so the game folder holds just the launcher this test writes.
TEST_F(RunLauncherGameDir, AFolderWithoutAVersionFileIsLeftAsItIsAndItsOwnLauncherRuns) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display";
    environment.Set("DISPLAY", display);
    // The record lies beside the demo folder and not in the game's, or writing it would change the
    // listing compared below.
    const fs::path record = dir / "record.txt";
    environment.Set("LAUNCHER_RECORD", record.string());
    dir.write("demo/Talvor/bin/Launcher.exe", "#!/bin/sh\necho \"$@\" >\"$LAUNCHER_RECORD\"\n");
    fs::permissions(game / "bin/Launcher.exe", fs::perms(0755));
    // Taken after the launcher is written and before the run, so a difference can come only from
    // the run.
    const std::set<std::string> before = FilesBelow(game);

    // The argument has to pass through the script to the launcher, whose echo adds the line end:
    // "-rip" is recorded as "-rip\n".
    EXPECT_EQ(Run(60s, {"-rip"}), 0u) << Errors();
    EXPECT_EQ(TempDir::read(record), "-rip\n") << Errors();
    EXPECT_EQ(FilesBelow(game), before);
    EXPECT_EQ(TempDir::read(game / "bin/Launcher.exe"), "#!/bin/sh\necho \"$@\" >\"$LAUNCHER_RECORD\"\n");
    EXPECT_NE(Errors().find("nothing in it is changed"), std::string::npos) << Errors();
}

} // namespace
