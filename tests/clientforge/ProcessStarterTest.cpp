#include "clientforge/window/ProcessStarter.h"

#include "clientforge/window/FrameServices.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ClientForge;
using namespace std::chrono_literals;

// Puts a copy of the start recorder at `path`.
fs::path Recorder(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(START_RECORDER, path, fs::copy_options::overwrite_existing);
    return path;
}

std::optional<std::vector<std::string>> Recorded(const fs::path& program) {
    std::ifstream in(program.string() + ".args", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> argv;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        argv.push_back(argument);
    return argv;
}

// A program not waited for writes its record in its own time.
std::optional<std::vector<std::string>> RecordedEventually(const fs::path& program) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto argv = Recorded(program))
            return argv;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

class ProcessStarterTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    // A parent folder with a quote and a blank, the copy's folder with a blank and Cyrillic.
    fs::path launcher = dir / "say \"hi\" there" / "Talvor Online_ЗВН" / "bin" / "Launcher.exe";
};

TEST_F(ProcessStarterTest, EachArgumentArrivesAsOneArgumentUntouched) {
    const auto program = Recorder(launcher);
    const std::vector<std::string> argv = {program.string(), "two words", "\"quoted\"", "$(touch made)",
                                           "; touch made",   "*",         "",           "back\\slash",
                                           "Игрок"};
    EXPECT_EQ(StartProgram(argv, 60s), StartResult::Ended);
    EXPECT_EQ(Recorded(program), argv);
    EXPECT_FALSE(fs::exists("made"));
    EXPECT_FALSE(fs::exists(dir / "made"));
}

TEST_F(ProcessStarterTest, AProgramIsNeitherLookedUpOnThePathNorStartedWhenMissing) {
    EXPECT_EQ(StartProgram({"true"}, 60s), StartResult::Failed);
    EXPECT_EQ(StartProgram({(dir / "missing").string()}), StartResult::Failed);
    EXPECT_EQ(StartProgram({}), StartResult::Failed);
}

TEST_F(ProcessStarterTest, TheWaitEndsAtItsBoundWhileTheProgramRunsOn) {
    const auto opener = Recorder(dir / "opener" / "xdg-open");
    std::ofstream(opener.string() + ".hold");
    EXPECT_EQ(StartProgram({opener.string(), "x"}, 50ms), StartResult::StillRuns);
    ASSERT_TRUE(RecordedEventually(opener));
    std::ifstream pidFile(opener.string() + ".pid");
    int pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener runs on after the bound";
    ::kill(pid, SIGKILL);
}

TEST_F(ProcessStarterTest, TheCopyIsShownAndItsLauncherStarted) {
    const auto opener = Recorder(dir / "opener" / "xdg-open");
    const auto program = Recorder(launcher);
    DesktopServices services;
    LaunchInstalledCopy(wxString::FromUTF8(program.string()), services, opener.string(), 60s);
    EXPECT_EQ(Recorded(opener), (std::vector<std::string>{opener.string(), program.parent_path().string()}));
    EXPECT_EQ(RecordedEventually(program), std::vector<std::string>{program.string()});
}

TEST_F(ProcessStarterTest, AMissingOpenerIsSkippedAndTheLauncherStillStarts) {
    const auto program = Recorder(launcher);
    DesktopServices services;
    LaunchInstalledCopy(wxString::FromUTF8(program.string()), services, (dir / "no-opener").string(), 60s);
    EXPECT_EQ(RecordedEventually(program), std::vector<std::string>{program.string()});
}

} // namespace
