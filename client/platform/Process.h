#pragma once

#include "platform/Environment.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace platform {

// The exit code a process is given when it dies of a signal: the access-violation code the launcher
// already treats as a crash of the game.
inline constexpr std::uint32_t kCrashExitCode = 0xC0000005u;
// What an exit-code query answers while the process still runs.
inline constexpr std::uint32_t kStillActive = 259u;

struct ProcessStartInfo {
    // The program's file. Never looked up on PATH: a relative path is taken from our current folder
    // (not from the working folder below). The path is taken as it is: '\' is an ordinary character
    // of a Linux file name.
    std::string program;
    // The argument vector, the program name first. Empty: the program path alone.
    std::vector<std::string> arguments;
    // The new process's current folder; empty: ours.
    std::string workingFolder;
    // The new process's environment; none: the launcher's environment (LauncherEnvironment).
    std::optional<Environment> environment;
    // Gives the child a pipe as its standard output; the parent reads it through
    // Process::TakeStandardOutput (helpers that print what they chose, such as a port).
    bool pipeStandardOutput = false;
    // A descriptor the child gets as its standard error (a log file of a test); -1: ours.
    int standardError = -1;

    // The program and arguments of a command line in the Windows form (SplitWindowsCommandLine): the
    // program is its first argument, so a bare name is taken from our current folder, as the launcher
    // finds the programs that lie beside it.
    static ProcessStartInfo FromCommandLine(std::string_view commandLine);
};

// True when `path` names a regular file this process may run.
bool IsExecutableFile(const std::string& path);
// The same for a file this process may also read, as a program checked before it is started.
bool IsReadableExecutableFile(const std::string& path);

// One process, held through a pidfd so that neither a wait nor a signal can reach a different
// process that later took the same id. A child started here is reaped by its own pid only; when
// the object goes while the child still runs, the child keeps running and is reaped in the
// background when it ends. Not safe for use by two threads at once.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts a program (posix_spawn, no shell). Only the standard descriptors are passed on; every
    // signal starts at its default and unblocked. On failure the result is empty and `error` says
    // why (a missing program or working folder gives no_such_file_or_directory).
    static Process Start(const ProcessStartInfo& info, std::error_code& error);

    // Another process, to wait for or to end; its exit code cannot be read.
    static Process Open(pid_t pid, std::error_code& error);
    // The process that started this one, if it still is our parent.
    static Process OpenParent(std::error_code& error);

    bool valid() const { return pidfd_.valid(); }
    explicit operator bool() const { return valid(); }
    pid_t id() const { return pid_; }
    bool isChild() const { return child_; }

    bool IsRunning();
    // True when the process has ended within the time given.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();

    // The exit code once a child has ended: its exit status, kCrashExitCode when a signal killed it,
    // or the code given to Terminate when that ended it. None while it runs, and for a process that
    // is not our child.
    std::optional<std::uint32_t> ExitCode();
    // As the system's exit-code query: kStillActive while it runs, the exit code once ended, none
    // when the code cannot be known.
    std::optional<std::uint32_t> ExitCodeOrStillActive();
    // The reading end of the child's standard output when it was started with pipeStandardOutput;
    // the first call takes it, later calls answer an empty descriptor.
    UniqueFd TakeStandardOutput() { return std::move(output_); }

    // The signal that ended a child, if one did.
    std::optional<int> TerminationSignal() const { return signal_; }

    // Asks the process to end (SIGTERM). False when it could not be signalled.
    bool RequestClose();
    // Ends the process at once (SIGKILL); its exit code becomes `exitCode`. False when it had
    // already ended or could not be signalled.
    bool Terminate(std::uint32_t exitCode);
    // RequestClose, then Terminate when the process has not ended within `grace`; returns once it
    // has ended. False when it could not be signalled at all.
    bool Stop(std::chrono::milliseconds grace, std::uint32_t exitCode);

private:
    Process(pid_t pid, UniqueFd pidfd, bool child);
    // Collects the end of the process without blocking; true once it has ended.
    bool Poll();
    void Abandon();

    pid_t pid_ = 0;
    UniqueFd pidfd_;
    bool child_ = false;
    bool ended_ = false;
    std::optional<std::uint32_t> exitCode_;
    std::optional<int> signal_;
    std::optional<std::uint32_t> terminateCode_;
    UniqueFd output_;
};

} // namespace platform
