/*
 * Spawns a program from a request with posix_spawn and reports the outcome as one StartResult.
 * File actions and attributes prepare the child's folder, output, descriptors and signals before
 * it runs. When the request sets a bound, the parent polls a pidfd for the child's end and then
 * collects its status without blocking.
 */
#include "clientforge/window/ProcessStarter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ClientForge {
namespace {

// The descriptor polls as readable once the process has ended, which gives the wait a time limit
// that waitpid lacks.
int OpenPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Reaps the child when it has ended: how it ended; StillRuns otherwise.
StartResult Reaped(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, waitpid gives 0 while the child still runs and -1 on failure; both are
    // reported as StillRuns.
    if (done != pid)
        return StartResult::StillRuns;
    // A child ended by a signal has no exit code, so it counts as EndedWithError, just like one
    // that exits with 3.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? StartResult::Ended : StartResult::EndedWithError;
}

} // namespace

StartResult StartProgram(const StartRequest& request) {
    const std::vector<std::string>& argv = request.argv;
    const int startIn = request.startIn;
    if (argv.empty() || argv.front().empty())
        return StartResult::Failed;
    const std::string name = std::filesystem::path(argv.front()).filename().string();
    // With a held folder only the last part of argv[0] is used, and a path such as "/opt/game/"
    // has none.
    if (startIn >= 0 && (name.empty() || name == "." || name == ".."))
        return StartResult::Failed;
    // Relative to the folder the child moves into first.
    const std::string program = startIn >= 0 ? "./" + name : argv.front();
    std::vector<char*> arguments;
    // The pointers borrow the request's strings, so those must stay unchanged until posix_spawn
    // returns.
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // Into the held folder before anything is closed: it may be one of the descriptors that go.
    if (startIn >= 0)
        ::posix_spawn_file_actions_addfchdir_np(&actions, startIn);
    if (request.quiet) {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Descriptors the toolkit opened without close-on-exec must not reach the started program.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
    // handling.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number directly; errno is not consulted.
    if (error != 0)
        return StartResult::Failed;
    if (!request.waitAtMost)
        return StartResult::Started;

    const int pidFd = OpenPidFd(pid);
    if (pidFd < 0)
        return Reaped(pid);
    pollfd entry{pidFd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(request.waitAtMost->count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pidFd);
    return ready > 0 ? Reaped(pid) : StartResult::StillRuns;
}

} // namespace ClientForge
