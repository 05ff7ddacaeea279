/*
 * Checks that a process id can be turned into the path of the program file it runs: for live
 * children, for a child whose file has been deleted, and for ids that name no process. The live
 * cases copy a small system program into a temporary folder, start it through a guard object and
 * compare the answer with the canonical path of the copy. The guard must outlive the query, as its
 * destructor kills and reaps the child.
 */
#include "platform/ProcessImage.h"

#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::GetProcessImagePath;
namespace fs = std::filesystem;

// A copy of a small system program, run from the test's folder so that its path is known.
class Sleeper {
public:
    explicit Sleeper(const fs::path& program) {
        // The name passed as argv[0] differs from the file's name, so an answer taken from the
        // command line would not match.
        char arg0[] = "sleeper";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    ~Sleeper() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

fs::path CopySleep(const testing_support::TempDir& dir, const char* name) {
    const fs::path copy = dir / name;
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

TEST(ProcessImagePath, NamesTheProgramFileOfAnotherProcess) {
    testing_support::TempDir dir;
    // Linux appends " (deleted)" to the /proc link of a program whose file is gone, so a file
    // really named that way must still be reported whole.
    for (const char* name : {"Launcher", "with blank", "named (deleted)"}) {
        const fs::path program = CopySleep(dir, name);
        Sleeper child(program);
        std::string path;
        ASSERT_TRUE(GetProcessImagePath(child.pid(), path)) << name;
        EXPECT_EQ(fs::path(path), fs::canonical(program)) << name;
    }
}

TEST(ProcessImagePath, ProgramFileRemovedWhileRunningKeepsItsPath) {
    testing_support::TempDir dir;
    const fs::path program = CopySleep(dir, "Launcher.old");
    // Resolved before the removal, as canonical fails for a file that no longer exists.
    const fs::path expected = fs::canonical(program);
    Sleeper child(program);
    fs::remove(program);
    std::string path;
    ASSERT_TRUE(GetProcessImagePath(child.pid(), path));
    EXPECT_EQ(fs::path(path), expected);
}

TEST(ProcessImagePath, NoSuchProcessLeavesThePathAlone) {
    // A child that has ended and been reaped no longer exists.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and buffered output that the fork copied from the test
    // program.
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::string path = "unchanged";
    EXPECT_FALSE(GetProcessImagePath(pid, path));
    EXPECT_FALSE(GetProcessImagePath(0, path));
    EXPECT_FALSE(GetProcessImagePath(-5, path));
    EXPECT_EQ(path, "unchanged");
}

} // namespace
