#pragma once

// The loopback rig: starts the outside parties of the tests (the programs of tests/standins, or an
// installed peer such as aria2c) as child processes, learns the port each one bound, and stops them.
//
//   testing_support::TempDir root;
//   auto server = testing_support::StandIn::Start(
//       testing_support::StandInPath("update_server"), {"--root", root.path().string()});
//   // ... talk to 127.0.0.1:server.port() ...
//   server.Stop(); // or let it go: the destructor stops it
//
// A stand-in binds 127.0.0.1 port 0 and prints "port N" as the first line of its standard output;
// Start reads that line; a stand-in prints nothing else on its standard output (diagnostics go to
// its standard error). A program that cannot print its port (aria2c) is given one from FreePort
// and started with `readsPort` false. Failures throw std::runtime_error, which GoogleTest reports as
// the failure of the running test.

#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A built stand-in, from the build folder that LAUNCHER_TEST_BINARY_DIR names (set for every test
// program by launcher_tests): <build>/tests/standins/<name>.
std::filesystem::path StandInPath(std::string_view name);

// A TCP port on 127.0.0.1 that was free a moment ago: bound to port 0, read and released. Another
// program may take it before the caller's child binds it; use it only for programs that cannot
// report their own port.
std::uint16_t FreePort();

class StandIn {
public:
    StandIn() = default;
    // Stops the program if it still runs.
    ~StandIn();
    StandIn(StandIn&&) noexcept = default;
    StandIn& operator=(StandIn&&) noexcept;
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Starts `program` with `arguments` (the program name is added in front), no shell, no PATH
    // search. With `readsPort`, waits for the first output line "port N".
    static StandIn Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         bool readsPort = true);

    bool valid() const { return process_.valid(); }
    std::uint16_t port() const { return port_; }
    pid_t id() const { return process_.id(); }
    bool IsRunning() { return process_.IsRunning(); }

    // Asks the program to end (SIGTERM) and waits for it on its pidfd; a program that has not ended
    // after a generous grace is killed. Answers its exit code (kCrashExitCode after a kill or a
    // crash), none when nothing was started.
    std::optional<std::uint32_t> Stop();
    // Waits for the program to end by itself and answers its exit code.
    std::optional<std::uint32_t> Wait();

private:
    platform::Process process_;
    platform::UniqueFd output_;
    std::uint16_t port_ = 0;
};

} // namespace testing_support
