/*
 * Runs own_network as a child process and checks from outside which network its command landed in
 * and how it reports a failure. RunThrough starts it with a chosen DISPLAY and gathers exit code,
 * output and errors, which the two parameterised tests compare with their tables. The network is
 * told by the kernel's namespace link, read once by the command and once by the test itself. Rows
 * that expect isolation are skipped where a forked child finds that the machine refuses it.
 */
#include "platform/Process.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Has to remain a part of the line own_network prints when it shares the machine's network. If
// that line were reworded alone, the check that isolated runs do not print it would pass without
// testing anything.
const char kFallbackLine[] = "the run shares the machine's network";

// Gives an empty string when the build folder is not set, which the tests take as the sign to
// skip.
std::string Program() {
    const char* binary = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    return binary ? std::string(binary) + "/tests/demo/own_network" : std::string();
}

// Whether this machine lets a process make a network of its own, asked of a child that ends at once.
bool MachineAllowsOwnNetwork() {
    // unshare changes the process that calls it, so a child tries it and the test stays in the
    // machine's network, which it later compares against. The child leaves through _exit, without
    // running the test program's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root can make a network namespace directly; another user needs a user namespace with it,
        // in which it holds the rights to do so.
        const int flags = ::geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
        ::_exit(::unshare(flags) == 0 ? 0 : 1);
    }
    int status = 0;
    // The order matters: `status` is looked at only after waitpid has filled it in. A failed fork
    // or a child ended by a signal counts as not allowed.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A run that could not start returns these defaults, exit code 0 included; the failed expectation
// in RunThrough is what reports it.
struct Outcome {
    std::uint32_t exitCode = 0;
    std::string output;
    std::string errors;
};

Outcome RunThrough(const TempDir& dir, const char* display, const std::vector<std::string>& command) {
    platform::ProcessStartInfo info;
    info.program = Program();
    // The first argument is the program's own name, so `command` begins at own_network's argv[1].
    // An empty command leaves it with no program to run.
    info.arguments = {info.program};
    info.arguments.insert(info.arguments.end(), command.begin(), command.end());
    auto environment = platform::Environment::FromCurrentProcess();
    // Null removes the variable, while an empty string sets it to nothing; the table has a row for
    // each.
    if (display)
        environment.Set("DISPLAY", display);
    else
        environment.Unset("DISPLAY");
    info.environment = environment;
    info.pipeStandardOutput = true;
    const fs::path errorsFile = dir / "errors.txt";
    platform::UniqueFd errors(::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    info.standardError = errors.get();
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    EXPECT_TRUE(process) << error.message();
    Outcome run;
    if (!process)
        return run;
    const platform::UniqueFd output = process.TakeStandardOutput();
    char buffer[4096];
    // The output is drained to its end before the wait, so a long one cannot block the child on a
    // full pipe.
    for (ssize_t got; (got = ::read(output.get(), buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, std::size_t(got));
    process.Wait();
    run.exitCode = process.ExitCode().value_or(~0u);
    run.errors = TempDir::read(errorsFile);
    return run;
}

// The link's text names the namespace, and processes in the same network read the same text. The
// line end is added because the readlink program prints one after it.
std::string OwnNetworkName() {
    return fs::read_symlink("/proc/self/ns/net").string() + "\n";
}

// The interfaces the network's device table lists, in order.
std::vector<std::string> Interfaces(const std::string& deviceTable) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = deviceTable.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = deviceTable.substr(start, end - start);
        // The table's heading lines have no colon and are skipped. A line "    lo: 0" has its
        // first letter at 4 and its colon at 6, which gives the two characters "lo".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t first = line.find_first_not_of(' ');
        names.push_back(line.substr(first, colon - first));
    }
    return names;
}

struct DisplayCase {
    const char* name;
    const char* display; // nullptr: none set
    bool isolated;
};

class OwnNetworkRunTest : public ::testing::TestWithParam<DisplayCase> {
protected:
    void SetUp() override {
        if (Program().empty())
            GTEST_SKIP() << "LAUNCHER_TEST_BINARY_DIR is not set";
    }
    TempDir dir;
};

TEST_P(OwnNetworkRunTest, RunsTheProgramInANetworkOfItsOwnUnlessTheDisplayLiesElsewhere) {
    const DisplayCase& row = GetParam();
    const bool allowed = MachineAllowsOwnNetwork();
    // Only the isolated rows need the rights; the others expect the shared network and run on any
    // machine.
    if (row.isolated && !allowed)
        GTEST_SKIP() << "this machine gives no rights for a network of one's own";

    // /proc/self is resolved by readlink itself, after own_network has replaced itself with it, so
    // the output names the network the command really ran in.
    const Outcome names = RunThrough(dir, row.display, {"/usr/bin/readlink", "/proc/self/ns/net"});
    EXPECT_EQ(names.exitCode, 0u) << names.errors;
    if (row.isolated) {
        EXPECT_NE(names.output, OwnNetworkName());
        EXPECT_EQ(names.errors.find(kFallbackLine), std::string::npos) << names.errors;
        // Nothing but loopback: no way off the machine.
        const Outcome devices = RunThrough(dir, row.display, {"/bin/cat", "/proc/net/dev"});
        EXPECT_EQ(devices.exitCode, 0u) << devices.errors;
        EXPECT_EQ(Interfaces(devices.output), std::vector<std::string>{"lo"}) << devices.output;
    } else {
        EXPECT_EQ(names.output, OwnNetworkName());
        EXPECT_NE(names.errors.find(kFallbackLine), std::string::npos) << names.errors;
        // One line, and nothing from the program itself lost.
        EXPECT_EQ(std::count(names.errors.begin(), names.errors.end(), '\n'), 1) << names.errors;
    }
}

// A display with nothing before the colon is local, and so is none at all. A host name, even
// localhost, means a network connection that a separate loopback would cut off. The names become
// parts of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Displays, OwnNetworkRunTest,
                         ::testing::Values(DisplayCase{"LocalSocket", ":99", true},
                                           DisplayCase{"LocalScreen", ":99.0", true},
                                           DisplayCase{"None", nullptr, true}, DisplayCase{"Empty", "", true},
                                           DisplayCase{"OtherHost", "otherhost:0", false},
                                           DisplayCase{"LoopbackByName", "localhost:10.0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    std::vector<std::string> command;
    std::uint32_t exitCode;
    const char* message;
};

class OwnNetworkRunFaults : public ::testing::TestWithParam<FaultCase> {};

// The message is searched for within the errors, not compared whole, because the line about the
// shared network comes before it on a machine without the rights.
TEST_P(OwnNetworkRunFaults, SaysWhyNothingRan) {
    if (Program().empty())
        GTEST_SKIP() << "LAUNCHER_TEST_BINARY_DIR is not set";
    TempDir dir;
    const FaultCase& row = GetParam();
    const Outcome run = RunThrough(dir, ":99", row.command);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
}

// Exit code 2 means that own_network was given no program, and 127 that the program could not be
// executed.
INSTANTIATE_TEST_SUITE_P(
    Faults, OwnNetworkRunFaults,
    ::testing::Values(FaultCase{"NoProgram", {}, 2, "usage: own_network PROGRAM"},
                      // A bare name is never looked up on PATH.
                      FaultCase{"BareName",
                                {"readlink", "/proc/self/ns/net"},
                                127,
                                "cannot run readlink: No such file or directory"},
                      FaultCase{"Missing", {"/nonexistent/program"}, 127, "cannot run /nonexistent/program"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
