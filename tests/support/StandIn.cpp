/*
 * Launches a child process, reads its port through a pipe and ends it again. Start fills a local
 * StandIn step by step: the process first, then the read end of its output, then the port parsed
 * from the first line. Because the process is stored before anything is read, an exception from
 * ReadFirstLine or ParsePortLine destroys that local object, whose destructor calls Stop, so the
 * child does not outlive the failed start. Destruction and move assignment both end the held
 * program through Stop.
 */
#include "support/StandIn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace testing_support {
namespace {

// Bounds for a child that hangs: they keep a broken stand-in from hanging the suite, and are far
// above what a working one needs.
constexpr auto kFirstLineLimit = std::chrono::seconds(60);
constexpr auto kStopGrace = std::chrono::seconds(20);

// Reads up to the first line feed. Bytes after it are left in the pipe.
std::string ReadFirstLine(int fd, const std::string& program) {
    std::string line;
    // One deadline covers the whole line, so a child that trickles out bytes cannot extend its
    // time with each one.
    const auto deadline = std::chrono::steady_clock::now() + kFirstLineLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as zero and ends the
        // wait.
        if (left.count() <= 0)
            throw std::runtime_error(program + " printed no port line");
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that timed out goes back to the top, where the deadline check throws.
        if (ready <= 0)
            continue;
        char c = 0;
        // One byte per read: a larger read could take bytes beyond the line feed out of the pipe.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the child closed its output before finishing the line; the partial text goes
        // into the message.
        if (got <= 0)
            throw std::runtime_error(program + " ended before printing its port: '" + line + "'");
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// Accepts "port 8080" and answers 8080. "port 80x" fails because strtoul stops at the x, "port 0"
// and "port 70000" fail the range check, and a number too big for unsigned long comes back as its
// maximum, which fails there too.
std::uint16_t ParsePortLine(const std::string& line, const std::string& program) {
    constexpr std::string_view prefix = "port ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        throw std::runtime_error(program + " printed '" + line + "' in place of its port");
    const std::string digits = line.substr(prefix.size());
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value == 0 || value > 65535)
        throw std::runtime_error(program + " printed a bad port: '" + line + "'");
    return static_cast<std::uint16_t>(value);
}

} // namespace

// An empty variable is refused like an unset one, since it would give a path relative to the
// current folder.
std::filesystem::path StandInPath(std::string_view name) {
    const char* binary = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    if (binary == nullptr || *binary == '\0')
        throw std::runtime_error("LAUNCHER_TEST_BINARY_DIR is not set: run the test through ctest");
    return std::filesystem::path(binary) / "tests" / "standins" / std::string(name);
}

std::uint16_t FreePort() {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below then reads which one it chose.
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::system_error(errno, std::generic_category(), "getsockname");
    return ntohs(address.sin_port);
}

StandIn::~StandIn() {
    Stop();
}

StandIn& StandIn::operator=(StandIn&& other) noexcept {
    // Without this check, assigning an object to itself would stop its own program.
    if (this != &other) {
        // The program held so far is ended before its handle is replaced.
        Stop();
        process_ = std::move(other.process_);
        output_ = std::move(other.output_);
        port_ = other.port_;
    }
    return *this;
}

StandIn StandIn::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       bool readsPort) {
    platform::ProcessStartInfo info;
    info.program = program.string();
    // The child's argv[0]; the caller's arguments follow it.
    info.arguments.push_back(program.string());
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    // Only the port line is read; a program that reports nothing keeps our output, so that its
    // chatter can never fill a pipe nobody drains.
    info.pipeStandardOutput = readsPort;
    std::error_code error;
    StandIn standIn;
    standIn.process_ = platform::Process::Start(info, error);
    if (!standIn.process_)
        throw std::system_error(error, "cannot start " + program.string());
    // Held until the stand-in ends, so that anything it prints later never meets a closed pipe.
    standIn.output_ = standIn.process_.TakeStandardOutput();
    if (readsPort)
        standIn.port_ =
            ParsePortLine(ReadFirstLine(standIn.output_.get(), program.string()), program.string());
    return standIn;
}

// The destructor calls this too, so an object that never started a program must pass through
// quietly, with no exit code.
std::optional<std::uint32_t> StandIn::Stop() {
    if (!process_)
        return std::nullopt;
    process_.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace),
                  platform::kCrashExitCode);
    return process_.ExitCode();
}

// Passes no time limit, unlike Stop, so it suits programs that finish on their own.
std::optional<std::uint32_t> StandIn::Wait() {
    if (!process_)
        return std::nullopt;
    process_.Wait();
    return process_.ExitCode();
}

} // namespace testing_support
