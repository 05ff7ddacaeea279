/*
 * Starts programs with posix_spawn and follows each process through a pidfd. Start checks the
 * request, fixes the paths, builds the argument and environment arrays, lets SpawnSetup settle
 * what the child inherits and wraps the result in a Process. Waits, exit-code queries and signals
 * then go through Poll, which collects a child's end and records how it ended. A child has to be
 * reaped once: by Poll, by ChildReaper when the object goes while the child still runs, or by
 * ReapBlindly when no pidfd could be had.
 */
#include "platform/Process.h"

#include "nstl/Report.h"
#include "platform/ChildReaper.h"
#include "platform/CommandLine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <thread>

namespace platform {
namespace {

constexpr const char* kSource = "platform/Process.cpp";

std::error_code Errno(int value) {
    return std::error_code(value, std::generic_category());
}

// Text handed to the system as a C string would be cut at an embedded NUL and so name something
// else.
bool HasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// A relative program path is fixed against our own current folder before the child changes folder.
// Nothing else is changed: a '\\' in a Linux path is part of a name.
std::string SystemPath(const std::string& path, std::error_code& error) {
    if (path.empty() || path.front() == '/')
        return path;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? std::string() : absolute.string();
}

// Builds the null-terminated array that posix_spawn takes. The pointers borrow from `texts`, which
// must stay alive and unchanged until the spawn call returns.
std::vector<char*> PointerArray(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the two posix_spawn settings objects. Both are initialised or neither is, which `ready_`
// records, so the destructor never destroys one that was not set up. Prepare adds file actions on
// each call and is meant to run once per object.
class SpawnSetup {
public:
    SpawnSetup() {
        ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        if (ready_ && ::posix_spawnattr_init(&attributes_) != 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
            ready_ = false;
        }
    }
    ~SpawnSetup() {
        if (!ready_)
            return;
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // `standardOutput`, `standardError`: descriptors the child gets as its own, or -1 for ours.
    int Prepare(const std::string& workingFolder, int standardOutput, int standardError) {
        if (!ready_)
            return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // Blocked and ignored signals survive an exec, so without these two flags the child would
        // start with whatever this process had blocked or ignored.
        int result = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (result == 0)
            result = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (result == 0)
            result = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        // File actions run in the child in the order they are added. The copies onto 1 and 2 must
        // come before the closing of everything above 2, or their source descriptors would already
        // be gone.
        if (result == 0 && standardOutput >= 0)
            result = ::posix_spawn_file_actions_adddup2(&actions_, standardOutput, STDOUT_FILENO);
        if (result == 0 && standardError >= 0)
            result = ::posix_spawn_file_actions_adddup2(&actions_, standardError, STDERR_FILENO);
        if (result == 0 && !workingFolder.empty())
            result = ::posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str());
        // Descriptors that a library opened without close-on-exec must not reach the child either.
        if (result == 0)
            result = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        return result;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    bool ready_ = false;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// A child we cannot follow through a pidfd is still reaped, by its pid, on a thread of its own.
void ReapBlindly(pid_t pid) {
    try {
        // The pid is captured by value because the detached thread outlives this call.
        std::thread([pid] {
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        nstl::Report(kSource, __LINE__, "cannot reap a started process");
    }
}

} // namespace

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a program counts; the regular-file test keeps out folders,
    // which carry execute bits as well.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsReadableExecutableFile(const std::string& path) {
    return IsExecutableFile(path) && ::access(path.c_str(), R_OK) == 0;
}

ProcessStartInfo ProcessStartInfo::FromCommandLine(std::string_view commandLine) {
    ProcessStartInfo info;
    info.arguments = SplitWindowsCommandLine(commandLine);
    // With no arguments the program stays empty, and Start then refuses it with EINVAL.
    if (!info.arguments.empty())
        info.program = info.arguments.front();
    return info;
}

Process::Process(pid_t pid, UniqueFd pidfd, bool child)
    : pid_(pid), pidfd_(std::move(pidfd)), child_(child) {}

Process::~Process() {
    Abandon();
}

// The members already hold their initial values here, so the Abandon inside the assignment finds
// no process to let go of.
Process::Process(Process&& other) noexcept {
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
    if (this == &other)
        return *this;
    Abandon();
    pid_ = std::exchange(other.pid_, 0);
    pidfd_ = std::move(other.pidfd_);
    child_ = std::exchange(other.child_, false);
    ended_ = std::exchange(other.ended_, false);
    exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    signal_ = std::exchange(other.signal_, std::nullopt);
    terminateCode_ = std::exchange(other.terminateCode_, std::nullopt);
    output_ = std::move(other.output_);
    return *this;
}

// Lets go of the process without ending it. Poll gets a last chance to reap a child that has
// ended; one still running goes to ChildReaper together with its pidfd. Processes that are not our
// children need no reaping.
void Process::Abandon() {
    if (pidfd_.valid() && child_ && !ended_ && !Poll())
        ChildReaper::Adopt(pid_, std::move(pidfd_));
    pidfd_.reset();
    pid_ = 0;
    child_ = false;
}

Process Process::Start(const ProcessStartInfo& info, std::error_code& error) {
    error.clear();
    if (info.program.empty() || HasNul(info.program) || HasNul(info.workingFolder) ||
        std::any_of(info.arguments.begin(), info.arguments.end(), HasNul)) {
        error = Errno(EINVAL);
        return {};
    }
    const std::string program = SystemPath(info.program, error);
    if (error)
        return {};
    const std::string folder = SystemPath(info.workingFolder, error);
    if (error)
        return {};

    // The child sees the program name as the caller wrote it, not the absolute path made above.
    const std::vector<std::string> arguments =
        info.arguments.empty() ? std::vector{info.program} : info.arguments;
    // Kept in a local because the pointers in `envp` refer to its entries.
    const Environment environment = info.environment ? *info.environment : LauncherEnvironment::Snapshot();
    const auto argv = PointerArray(arguments);
    const auto envp = PointerArray(environment.entries());

    UniqueFd outputRead;
    UniqueFd outputWrite;
    if (info.pipeStandardOutput) {
        int ends[2];
        // Close-on-exec keeps both ends out of children started meanwhile by other threads; the
        // copy that dup2 makes in our child does not carry the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error = Errno(errno);
            return {};
        }
        outputRead.reset(ends[0]);
        outputWrite.reset(ends[1]);
    }

    SpawnSetup setup;
    if (const int result = setup.Prepare(folder, outputWrite.get(), info.standardError); result != 0) {
        error = Errno(result);
        return {};
    }
    pid_t pid = 0;
    if (const int result = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                         argv.data(), envp.data());
        result != 0) {
        error = Errno(result);
        return {};
    }
    // Only the child may hold the writing end, so that its end closes the pipe.
    outputWrite.reset();
    // The child cannot be reaped by anyone but us, so its pid stays its own until we wait for it.
    UniqueFd pidfd(::pidfd_open(pid, 0));
    // The program is already running at this point, so it still has to be reaped although the
    // caller gets an empty result.
    if (!pidfd) {
        error = Errno(errno);
        nstl::Report(kSource, __LINE__, "cannot follow a started process");
        ReapBlindly(pid);
        return {};
    }
    Process process(pid, std::move(pidfd), true);
    process.output_ = std::move(outputRead);
    return process;
}

Process Process::Open(pid_t pid, std::error_code& error) {
    error.clear();
    if (pid <= 0) {
        error = Errno(ESRCH);
        return {};
    }
    UniqueFd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        error = Errno(errno);
        return {};
    }
    return Process(pid, std::move(pidfd), false);
}

Process Process::OpenParent(std::error_code& error) {
    const pid_t parent = ::getppid();
    Process process = Open(parent, error);
    // A parent that ended before its pidfd was taken leaves us to another parent; the id may
    // already name an unrelated process.
    if (process && ::getppid() != parent) {
        error = Errno(ESRCH);
        return {};
    }
    return process;
}

bool Process::Poll() {
    // The end is remembered because a child can be reaped once; a second waitid would fail.
    if (ended_)
        return true;
    if (!pidfd_)
        return true;
    // waitid works on children only. For any other process the pidfd turning readable tells that
    // it has ended, and the exit code stays empty.
    if (!child_) {
        pollfd entry{pidfd_.get(), POLLIN, 0};
        int ready;
        while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
        }
        ended_ = ready > 0;
        return ended_;
    }
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0) {
        // Someone else reaped it: it has ended, but how is lost.
        nstl::Report(kSource, __LINE__, "a started process was reaped elsewhere");
        ended_ = true;
        return true;
    }
    // With WNOHANG, waitid also succeeds when nothing has ended yet; the zero si_pid tells that
    // case apart.
    if (info.si_pid == 0)
        return false;
    ended_ = true;
    // A child that exits with 3 gives 3, even if Terminate was called just too late to kill it.
    // After Terminate(7) takes effect the code is 7 and the signal SIGKILL; a crash without
    // Terminate gives kCrashExitCode and its own signal.
    if (info.si_code == CLD_EXITED) {
        exitCode_ = static_cast<std::uint32_t>(info.si_status);
    } else {
        signal_ = info.si_status;
        exitCode_ = terminateCode_.value_or(kCrashExitCode);
    }
    return true;
}

bool Process::IsRunning() {
    return valid() && !Poll();
}

bool Process::Wait(std::chrono::milliseconds timeout) {
    if (!valid() || Poll())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of giving up early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past deadlines become 0, which means a last look without waiting. The upper bound keeps
        // the value within int; a longer timeout simply goes round the loop again.
        const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
        pollfd entry{pidfd_.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0 && Poll())
            return true;
        if (ready < 0 && errno != EINTR) {
            nstl::Report(kSource, __LINE__, "cannot wait for a process");
            return false;
        }
        // An interrupted wait, or one cut short by the upper bound, comes round again with the
        // time that is left.
        if (ready == 0 && wait == 0)
            return false;
    }
}

void Process::Wait() {
    while (valid() && !Poll()) {
        pollfd entry{pidfd_.get(), POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) {
            nstl::Report(kSource, __LINE__, "cannot wait for a process");
            return;
        }
    }
}

std::optional<std::uint32_t> Process::ExitCode() {
    if (!valid() || !Poll())
        return std::nullopt;
    // Still empty for a process that is not our child, or for a child reaped elsewhere.
    return exitCode_;
}

std::optional<std::uint32_t> Process::ExitCodeOrStillActive() {
    if (!valid())
        return std::nullopt;
    // A child's own exit status lies between 0 and 255 and cannot be mistaken for 259, though a
    // code given to Terminate could be.
    if (!Poll())
        return kStillActive;
    return exitCode_;
}

bool Process::RequestClose() {
    if (!valid() || Poll())
        return false;
    return ::pidfd_send_signal(pidfd_.get(), SIGTERM, nullptr, 0) == 0;
}

bool Process::Terminate(std::uint32_t exitCode) {
    if (!valid() || Poll())
        return false;
    if (::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0) != 0)
        return false;
    // Recorded for the later Poll that collects the child, which uses it if a signal ended the
    // process.
    terminateCode_ = exitCode;
    return true;
}

bool Process::Stop(std::chrono::milliseconds grace, std::uint32_t exitCode) {
    if (!valid() || Poll())
        return true;
    const bool asked = RequestClose();
    // The grace period is skipped when SIGTERM could not be sent, as there is nothing to wait for.
    if (asked && Wait(grace))
        return true;
    // Terminate also answers false when the process ended in the meantime, which counts as success
    // here; a process still running means the signal was refused.
    if (!Terminate(exitCode))
        return !IsRunning();
    Wait();
    return true;
}

} // namespace platform
