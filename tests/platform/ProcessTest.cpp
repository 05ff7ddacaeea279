/*
 * Exercises the whole life of a child process: starting it, waiting for it, ending it politely or
 * by force, and reading how it ended. Most tests start a probe program whose first argument
 * selects its behaviour; in the "describe" mode it writes what it received into files of a folder,
 * which the test then reads back. Exit codes and termination signals are checked side by side,
 * because a code chosen by the caller can stand in for a signal death. Further tests cover
 * redirected output, failed starts, processes opened by id, and children whose handle is dropped
 * early.
 */
#include "platform/Process.h"

#include "ProbeSupport.h"
#include "platform/ChildReaper.h"
#include "platform/Environment.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::Process;
using platform::ProcessStartInfo;
using probe_support::Eventually;
using probe_support::NulSeparated;
using probe_support::ProbePath;
using probe_support::StartProbe;
using testing_support::TempDir;

namespace {

// The order of environment entries carries no meaning, so both sides are sorted before they are
// compared.
std::vector<std::string> SortedEntries(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Runs the probe (in its "describe" mode) and waits for it to finish.
void Describe(const ProcessStartInfo& info) {
    std::error_code error;
    auto process = Process::Start(info, error);
    // A failed ASSERT returns from this helper only; the calling test goes on and then fails on
    // the files the probe did not write.
    ASSERT_FALSE(error) << error.message();
    process.Wait();
    ASSERT_EQ(process.ExitCode(), 0u);
}

// The first argument is the program's own name, as the start takes the argument list whole. The
// folder `out` must outlive the reading of the files, so the caller owns it.
ProcessStartInfo DescribeInfo(const TempDir& out) {
    ProcessStartInfo info;
    info.program = ProbePath();
    info.arguments = {ProbePath(), "describe", out.path().string()};
    return info;
}

TEST(Process, ExitCodesArePassedOn) {
    // An exit status carries eight bits, so 255 is the largest code a child can pass on.
    for (const int code : {0, 1, 42, 255}) {
        auto process = StartProbe({"exit", std::to_string(code)});
        ASSERT_TRUE(process.valid());
        EXPECT_TRUE(process.isChild());
        process.Wait();
        EXPECT_FALSE(process.IsRunning());
        EXPECT_EQ(process.ExitCode(), static_cast<std::uint32_t>(code));
        EXPECT_EQ(process.ExitCodeOrStillActive(), static_cast<std::uint32_t>(code));
        EXPECT_FALSE(process.TerminationSignal().has_value());
        // Ending is final: asking again changes nothing, and an ended process cannot be terminated.
        EXPECT_FALSE(process.Terminate(9));
        EXPECT_EQ(process.ExitCode(), static_cast<std::uint32_t>(code));
    }
}

TEST(Process, ACrashGivesTheCrashCode) {
    auto process = StartProbe({"crash"});
    process.Wait();
    EXPECT_EQ(process.ExitCode(), platform::kCrashExitCode);
    // The signal stays readable beside the substitute exit code, which tells a crash from a
    // program that returned that same number.
    EXPECT_EQ(process.TerminationSignal(), SIGSEGV);
}

TEST(Process, WaitTimesOutWhileRunningAndTerminateSetsTheExitCode) {
    auto process = StartProbe({"sleep", "60000"});
    EXPECT_FALSE(process.Wait(30ms));
    EXPECT_TRUE(process.IsRunning());
    EXPECT_EQ(process.ExitCodeOrStillActive(), platform::kStillActive);
    EXPECT_FALSE(process.ExitCode().has_value());
    // The code given to Terminate is what ExitCode reports afterwards, here 0, although the child
    // really died of SIGKILL, as the last check shows.
    EXPECT_TRUE(process.Terminate(0));
    EXPECT_TRUE(process.Wait(20s));
    EXPECT_EQ(process.ExitCode(), 0u);
    EXPECT_EQ(process.TerminationSignal(), SIGKILL);
}

TEST(Process, StopEndsAChildThatIgnoresThePoliteRequest) {
    TempDir dir;
    const auto ready = dir / "ready";
    auto process = StartProbe({"ignore-term", ready.string()});
    // The probe creates the file once it ignores SIGTERM. Without this wait the request could
    // arrive earlier and end it.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));
    EXPECT_TRUE(process.RequestClose());
    EXPECT_FALSE(process.Wait(100ms)) << "the probe ignores SIGTERM";
    // Stop asks again, waits its 50 ms in vain and then terminates with the code 7, which is the
    // code seen below.
    EXPECT_TRUE(process.Stop(50ms, 7));
    EXPECT_FALSE(process.IsRunning());
    EXPECT_EQ(process.ExitCode(), 7u);
}

TEST(Process, StopOfAChildThatHeedsTheRequestKeepsItsEnd) {
    auto process = StartProbe({"sleep", "60000"});
    // The 7 would count only if the 20 seconds ran out; a child that goes earlier keeps its own
    // end.
    EXPECT_TRUE(process.Stop(20s, 7));
    // Ended by the polite request, not by Terminate: a signal death like any other.
    EXPECT_EQ(process.TerminationSignal(), SIGTERM);
    EXPECT_EQ(process.ExitCode(), platform::kCrashExitCode);
}

TEST(Process, ChildReceivesArgumentsEnvironmentAndWorkingFolder) {
    TempDir out;
    TempDir work;
    auto info = DescribeInfo(out);
    // Blanks, a quote, an empty argument, non-ASCII text and a final backslash are the cases that
    // break when arguments are joined into one line and split again. Each must arrive as its own
    // entry, unchanged.
    info.arguments.insert(info.arguments.end(), {"with blank", "quote\"inside", "", "Пуск", "trailing\\"});
    info.workingFolder = work.path().string();
    info.environment = platform::Environment({"A=1", "B=two words", "EMPTY="});
    Describe(info);

    EXPECT_EQ(NulSeparated(TempDir::read(out / "argv")), info.arguments);
    EXPECT_EQ(std::filesystem::path(TempDir::read(out / "cwd")), std::filesystem::canonical(work.path()));
    // An exact match: nothing from the test's own environment may be added to the one given, and
    // an empty value is kept as "EMPTY=".
    EXPECT_EQ(SortedEntries(NulSeparated(TempDir::read(out / "environ"))),
              SortedEntries({"A=1", "B=two words", "EMPTY="}));
    EXPECT_EQ(TempDir::read(out / "ppid"), std::to_string(::getpid()));
}

TEST(Process, DefaultEnvironmentIsTheLauncherOneNotTheProcessOne) {
    TempDir out;
    // The variable must be absent from the process environment at the start, or finding it in the
    // child would prove nothing.
    ASSERT_EQ(::getenv("LAUNCHER_PROCESS_TEST_LOGIN"), nullptr);
    ASSERT_TRUE(platform::LauncherEnvironment::Set("LAUNCHER_PROCESS_TEST_LOGIN", "player one"));
    Describe(DescribeInfo(out));
    platform::LauncherEnvironment::Unset("LAUNCHER_PROCESS_TEST_LOGIN");

    const auto entries = NulSeparated(TempDir::read(out / "environ"));
    EXPECT_NE(std::find(entries.begin(), entries.end(), "LAUNCHER_PROCESS_TEST_LOGIN=player one"),
              entries.end());
    // Setting it for the launcher must not have touched the environment of the process itself.
    EXPECT_EQ(::getenv("LAUNCHER_PROCESS_TEST_LOGIN"), nullptr);
}

TEST(Process, OnlyTheStandardDescriptorsAndDefaultSignalsReachTheChild) {
    TempDir out;
    // A descriptor opened the way a careless library would: without close-on-exec.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    // Blocked and ignored signals both survive an exec, so unless the start resets them the child
    // would begin with SIGUSR1 blocked and SIGUSR2 ignored. The previous state is saved because it
    // belongs to the test program and is put back before any check can fail.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previousAction), 0);

    Describe(DescribeInfo(out));

    ::sigaction(SIGUSR2, &previousAction, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(leaky);

    std::istringstream fds(TempDir::read(out / "fds"));
    std::vector<int> open;
    for (int fd; fds >> fd;)
        open.push_back(fd);
    EXPECT_TRUE(std::all_of(open.begin(), open.end(), [](int fd) { return fd <= 2; }))
        << TempDir::read(out / "fds");
    // The C library keeps its own two signals above 31 ignored; every standard signal (1 to 31) is at its
    // default.
    std::istringstream masks(TempDir::read(out / "signals"));
    std::string label;
    // Both masks begin with all bits set, so an empty file, which leaves them unread, fails the
    // checks instead of passing as zero.
    unsigned long long blockedMask = ~0ull;
    unsigned long long ignoredMask = ~0ull;
    masks >> label >> std::hex >> blockedMask >> label >> ignoredMask;
    EXPECT_EQ(blockedMask, 0u);
    // Signal n is bit n - 1, so (1 << 31) - 1, that is 0x7fffffff, covers signals 1 to 31 and
    // leaves the higher ones out.
    EXPECT_EQ(ignoredMask & ((1ull << 31) - 1), 0u) << std::hex << ignoredMask;
}

TEST(Process, StandardOutputCanBeReadThroughAPipeThatOnlyTheChildWrites) {
    ProcessStartInfo info;
    info.program = ProbePath();
    info.arguments = {ProbePath(), "print", "port 4242", "second line"};
    info.pipeStandardOutput = true;
    std::error_code error;
    auto process = Process::Start(info, error);
    ASSERT_TRUE(process) << error.message();
    platform::UniqueFd output = process.TakeStandardOutput();
    ASSERT_TRUE(output);
    // Taking hands over ownership, so the second call has nothing left to give.
    EXPECT_FALSE(process.TakeStandardOutput());
    // The reading end must be close-on-exec, or children started later would inherit it.
    EXPECT_NE(::fcntl(output.get(), F_GETFD) & FD_CLOEXEC, 0);
    // Read to the end: it comes once the child has gone, as we hold no writing end ourselves.
    std::string text;
    char buffer[256];
    // A result of 0 is the end of the stream and ends the loop. A read interrupted by a signal is
    // repeated, and any other negative result fails the test.
    for (ssize_t got; (got = ::read(output.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        ASSERT_GT(got, 0);
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // The probe prints each argument after the mode on a line of its own.
    EXPECT_EQ(text, "port 4242\nsecond line\n");
    process.Wait();
    EXPECT_EQ(process.ExitCode(), 0u);

    // Without the flag there is nothing to take.
    auto plain = StartProbe({"exit", "0"});
    EXPECT_FALSE(plain.TakeStandardOutput());
    plain.Wait();
}

TEST(Process, StandardErrorGoesToTheDescriptorGiven) {
    TempDir dir;
    const std::filesystem::path log = dir / "child.log";
    // Although opened close-on-exec, the file must reach the child as its standard error. The
    // start info only borrows the number, so `file` has to stay open until the start is done.
    platform::UniqueFd file(::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    ProcessStartInfo info;
    info.program = ProbePath();
    // An unknown mode makes the probe write one line to standard error and exit with 2, which
    // gives a known text to look for.
    info.arguments = {ProbePath(), "no-such-mode"};
    info.standardError = file.get();
    std::error_code error;
    auto process = Process::Start(info, error);
    ASSERT_TRUE(process) << error.message();
    process.Wait();
    EXPECT_EQ(process.ExitCode(), 2u);
    EXPECT_EQ(TempDir::read(log), "process_probe: unknown mode 'no-such-mode'\n");
}

TEST(Process, RelativeProgramIsTakenFromOurFolderAsItIsWritten) {
    TempDir dir;
    TempDir out;
    // A Linux folder may be named with a backslash: it is part of the name, not a separator.
    std::filesystem::create_directories(dir / "bin\\x");
    // A decoy without the probe in it: if the backslash were turned into a separator, the search
    // would end here and the start would fail.
    std::filesystem::create_directories(dir / "bin/x");
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_symlink(ProbePath(), dir / "bin\\x" / "Probe Tool.exe");
    // The current folder is shared by the whole process, so it is restored right after the start
    // and before the first ASSERT, which could leave the test early.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    // Inside quotes, \" stands for a plain quote, so the third argument arrives as a "b".
    // Backslashes with no quote after them are ordinary characters, so both in the last argument
    // remain.
    auto info = ProcessStartInfo::FromCommandLine("\"bin\\x/Probe Tool.exe\" describe \"" +
                                                  out.path().string() + "\" \"a \\\"b\\\"\" c\\\\d");
    // The program is still looked up from the test's current folder and not from here, since work
    // holds no bin folder.
    info.workingFolder = "work";
    std::error_code error;
    auto process = Process::Start(info, error);
    std::filesystem::current_path(previous);

    ASSERT_FALSE(error) << error.message();
    process.Wait();
    ASSERT_EQ(process.ExitCode(), 0u);
    EXPECT_EQ(NulSeparated(TempDir::read(out / "argv")),
              (std::vector<std::string>{"bin\\x/Probe Tool.exe", "describe", out.path().string(), "a \"b\"",
                                        "c\\\\d"}));
    EXPECT_EQ(std::filesystem::path(TempDir::read(out / "cwd")), std::filesystem::canonical(dir / "work"));
}

TEST(Process, FailedStartsSayWhy) {
    TempDir dir;
    const auto notProgram = dir.write("notes.txt", "not a program");
    // The start info lists program, arguments, working folder and environment in that order. The
    // string with a NUL needs its length of 3 given, as it would otherwise stop after the "a".
    const struct {
        const char* name;
        ProcessStartInfo info;
        std::errc expected;
    } cases[] = {
        {"missing program",
         {(dir / "missing.exe").string(), {}, "", std::nullopt},
         std::errc::no_such_file_or_directory},
        {"missing folder",
         {ProbePath(), {}, (dir / "nowhere").string(), std::nullopt},
         std::errc::no_such_file_or_directory},
        {"not executable", {notProgram.string(), {}, "", std::nullopt}, std::errc::permission_denied},
        {"empty program", {"", {}, "", std::nullopt}, std::errc::invalid_argument},
        {"NUL in an argument",
         {ProbePath(), {ProbePath(), std::string("a\0b", 3)}, "", std::nullopt},
         std::errc::invalid_argument},
    };
    // A failed start, even one the child's side would notice such as a missing folder, comes back
    // as an error and an empty object that can still be queried: not running, and no exit code.
    for (const auto& c : cases) {
        std::error_code error;
        auto process = Process::Start(c.info, error);
        EXPECT_FALSE(process.valid()) << c.name;
        EXPECT_EQ(error, std::make_error_code(c.expected)) << c.name << ": " << error.message();
        EXPECT_FALSE(process.IsRunning()) << c.name;
        EXPECT_FALSE(process.ExitCode().has_value()) << c.name;
    }
}

TEST(Process, AnOpenedProcessCanBeWaitedForAndEndedButItsCodeIsUnknown) {
    auto child = StartProbe({"sleep", "60000"});
    std::error_code error;
    // A second handle to the same child, made from its id alone, so it behaves like one for a
    // process somebody else started.
    auto opened = Process::Open(child.id(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_FALSE(opened.isChild());
    EXPECT_TRUE(opened.IsRunning());
    EXPECT_EQ(opened.ExitCodeOrStillActive(), platform::kStillActive);
    EXPECT_FALSE(opened.Wait(20ms));
    EXPECT_TRUE(opened.Terminate(0));
    EXPECT_TRUE(opened.Wait(20s));
    // Only the parent's side can collect an exit status. Once ended, the process is therefore
    // neither still active nor given a code, not even the 0 passed to Terminate.
    EXPECT_FALSE(opened.ExitCode().has_value());
    EXPECT_FALSE(opened.ExitCodeOrStillActive().has_value());
    // The child's own handle still learns how it ended.
    child.Wait();
    EXPECT_EQ(child.TerminationSignal(), SIGKILL);

    Process::Open(0, error);
    EXPECT_EQ(error, std::errc::no_such_process);
}

TEST(Process, OpenParentGivesTheProcessThatStartedUs) {
    std::error_code error;
    auto parent = Process::OpenParent(error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(parent.id(), ::getppid());
    EXPECT_TRUE(parent.IsRunning());
}

TEST(Process, AChildLeftRunningIsReapedWhenItEnds) {
    pid_t pid = 0;
    {
        // The handle goes out of scope while the child may still be running, which leaves the
        // collecting to ChildReaper.
        auto process = StartProbe({"sleep", "50"});
        pid = process.id();
    }
    // Once reaped, its pid no longer names a process (no zombie remains).
    EXPECT_TRUE(
        Eventually([&] { return platform::ChildReaper::PendingCount() == 0 && ::kill(pid, 0) != 0; }));
}

TEST(Process, MovingKeepsTheChild) {
    auto first = StartProbe({"exit", "5"});
    const pid_t pid = first.id();
    Process second = std::move(first);
    // The moved-from object must no longer refer to the child, so that just one handle waits for
    // it.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.id(), pid);
    second.Wait();
    EXPECT_EQ(second.ExitCode(), 5u);
}

} // namespace
