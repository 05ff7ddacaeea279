/*
 * Checks the lookups that start from a process id or a program path: who the parent is, whether a
 * process runs, and which processes run a given program. A sleeping probe serves as a process
 * whose id, parent and program file are known. Each such child is terminated and then waited for,
 * because an ended child keeps its pid until it is collected.
 */
#include "platform/ProcessList.h"

#include "ProbeSupport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using probe_support::ProbePath;
using probe_support::StartProbe;

namespace {

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(ProcessList, ParentIds) {
    EXPECT_EQ(platform::CurrentProcessId(), ::getpid());
    EXPECT_EQ(platform::ParentProcessId(), ::getppid());
    EXPECT_EQ(platform::ParentProcessIdOf(::getpid()), ::getppid());

    auto child = StartProbe({"sleep", "60000"});
    EXPECT_EQ(platform::ParentProcessIdOf(child.id()), ::getpid());
    child.Terminate(0);
    child.Wait();

    // Process ids stay below the system's limit, so the limit itself names no process.
    pid_t limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    ASSERT_GT(limit, 0);
    EXPECT_FALSE(platform::ParentProcessIdOf(limit).has_value());
    // Zero is no process id either, and the answer is an empty optional rather than a parent id of
    // 0.
    EXPECT_FALSE(platform::ParentProcessIdOf(0).has_value());
}

TEST(ProcessList, AProcessRunsUntilItHasEndedAndBeenCollected) {
    EXPECT_TRUE(platform::IsProcessRunning(::getpid()));
    // Another user's process: pid 1 exists whoever runs the test.
    EXPECT_TRUE(platform::IsProcessRunning(1));
    auto child = StartProbe({"sleep", "60000"});
    const pid_t pid = child.id();
    EXPECT_TRUE(platform::IsProcessRunning(pid));
    child.Terminate(0);
    child.Wait();
    // Holds only after Wait: until the child is collected, its pid still names a zombie.
    EXPECT_FALSE(platform::IsProcessRunning(pid));
    pid_t limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    EXPECT_FALSE(platform::IsProcessRunning(limit));
    EXPECT_FALSE(platform::IsProcessRunning(0));
    EXPECT_FALSE(platform::IsProcessRunning(-1));
}

TEST(ProcessList, FindsTheProcessesOfAProgramHoweverItsPathIsWritten) {
    testing_support::TempDir dir;
    // Links the probe's folder under a second path, so that the last spelling below reaches the
    // same file through a symbolic link.
    std::filesystem::create_symlink(std::filesystem::path(ProbePath()).parent_path(), dir / "standins");
    auto child = StartProbe({"sleep", "60000"});

    const std::string folder = std::filesystem::path(ProbePath()).parent_path().string();
    const std::string name = std::filesystem::path(ProbePath()).filename().string();
    // The third spelling goes up and down again, so it resolves only while the probe's own folder
    // is called standins.
    for (const std::string& path : {ProbePath(), folder + "/./" + name, folder + "/../standins/" + name,
                                    (dir / "standins" / name).string()}) {
        const auto found = platform::FindProcessesByImage(path);
        EXPECT_TRUE(Contains(found, child.id())) << path;
        // The test program is a different file, so a lookup that matched too widely would show up
        // here.
        EXPECT_FALSE(Contains(found, ::getpid())) << path;
    }
    EXPECT_TRUE(platform::FindProcessesByImage((dir / "none.exe").string()).empty());

    child.Terminate(0);
    child.Wait();
    EXPECT_FALSE(Contains(platform::FindProcessesByImage(ProbePath()), child.id()));
}

} // namespace
