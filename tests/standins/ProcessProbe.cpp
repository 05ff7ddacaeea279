// A small program the process tests start: it ends with a given code, crashes, describes what it
// received, ignores the polite stop, or publishes a start status in shared memory, as told by its
// first argument, or holds a lock on a file until it is told to let it go. With PROCESS_PROBE_RECORD set to a
// folder it describes itself there whatever its arguments, so it can stand in for a program whose command
// line the test does not choose.

#include "platform/SharedMemory.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

bool WriteFile(const std::string& path, const std::string& content) {
    // Written beside and renamed, so a reader never sees half a file.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string OpenDescriptors() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return list;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        list += entry->d_name;
        list += ' ';
    }
    ::closedir(dir);
    return list;
}

// The signal masks from the kernel's status text: "SigBlk" and "SigIgn" lines, in hex.
std::string SignalMasks() {
    std::istringstream status(ReadWhole("/proc/self/status"));
    std::string line;
    std::string masks;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            masks += line + "\n";
    return masks;
}

// Writes what the process received into `folder`: one file each, and "done" last, so that a reader
// who sees "done" finds every other file whole.
int DescribeInto(const std::string& folder, int argc, char** argv) {
    std::string arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(argv[i]).push_back('\0');
    char cwd[4096];
    const bool ok =
        WriteFile(folder + "/argv", arguments) &&
        WriteFile(folder + "/cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "") &&
        WriteFile(folder + "/environ", ReadWhole("/proc/self/environ")) &&
        WriteFile(folder + "/fds", OpenDescriptors()) && WriteFile(folder + "/signals", SignalMasks()) &&
        WriteFile(folder + "/ppid", std::to_string(::getppid())) && WriteFile(folder + "/done", "");
    return ok ? 0 : 3;
}

int Describe(int argc, char** argv) {
    if (argc < 3)
        return 2;
    return DescribeInto(argv[2], argc, argv);
}

int IgnoreTerm(int argc, char** argv) {
    if (argc < 3)
        return 2;
    ::signal(SIGTERM, SIG_IGN);
    if (!WriteFile(argv[2], "ready"))
        return 3;
    for (;;)
        ::pause();
}

int Crash() {
    // No core file for a crash that is the point of the test.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    return 4;
}

// Publishes a 32-bit start status under a shared-memory name, as the game does, and keeps it
// there for the time given.
int PublishStatus(int argc, char** argv) {
    if (argc < 5)
        return 2;
    std::error_code error;
    auto memory = platform::SharedMemory::Create(argv[2], sizeof(std::int32_t), error);
    if (!memory)
        return 3;
    const auto status = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10));
    std::memcpy(memory.data(), &status, sizeof status);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    return 0;
}

// Holds a write lock on the whole file (an open-file-description lock, as a program that keeps a file
// open against writers does) until SIGTERM tells it to let go; prints "locked" once it holds the lock
// and "released" once it has given it back, then ends with 0. A copy of the probe running under
// another name is also a running program whose file cannot be opened for writing.
int HoldLock(int argc, char** argv) {
    if (argc < 3)
        return 2;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // Blocked before the lock is announced, so that a stop sent right after "locked" is not lost.
    if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0)
        return 3;
    const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 3;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return 3;
    std::printf("locked\n");
    std::fflush(stdout);
    int received = 0;
    ::sigwait(&stop, &received);
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    ::close(fd);
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("PROCESS_PROBE_RECORD"); record && *record)
        return DescribeInto(record, argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "crash")
        return Crash();
    if (mode == "describe")
        return Describe(argc, argv);
    if (mode == "ignore-term")
        return IgnoreTerm(argc, argv);
    if (mode == "publish-status")
        return PublishStatus(argc, argv);
    if (mode == "hold-lock")
        return HoldLock(argc, argv);
    if (mode == "print" && argc > 2) {
        // Each argument on a line of its own, for the tests of a child's captured output.
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    std::fprintf(stderr, "process_probe: unknown mode '%s'\n", mode.c_str());
    return 2;
}
