/*
 * Answers questions about running processes from system calls and from files under /proc. Nothing
 * is cached, so an answer describes the moment of the call and may be out of date once returned.
 * The search by program file walks the numeric entries of /proc and compares each one first by
 * file identity, then by path.
 */
#include "platform/ProcessList.h"

#include "platform/ProcessImage.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The whole text must be a positive number in range: "412" passes, while "self", "12a" and "0"
// give none.
std::optional<pid_t> ParsePid(std::string_view text) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Works on the text alone: "/opt/a/../b" becomes "/opt/b", and symbolic links are not resolved.
std::string Normal(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

pid_t CurrentProcessId() {
    return ::getpid();
}

// Ids of 0 and below are turned away first, because kill would take them for process groups.
bool IsProcessRunning(pid_t pid) {
    // Signal 0 only asks whether the process may be reached; "not permitted" means that it exists.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

pid_t ParentProcessId() {
    return ::getppid();
}

std::optional<pid_t> ParentProcessIdOf(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The program name in parentheses may itself hold blanks and parentheses: the fields that
    // follow start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // For "42 (a) b) S 7" this leaves " S 7": the state, then the parent id 7.
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long long parent = -1;
    if (!(fields >> state >> parent) || parent < 0)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

std::optional<std::string> ProcessShortNameOf(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name))
        return std::nullopt;
    return name;
}

std::vector<pid_t> FindProcessesByImage(const std::string& imagePath) {
    std::vector<pid_t> found;
    struct stat wanted {};
    const bool wantedExists = ::stat(imagePath.c_str(), &wanted) == 0;
    const std::string wantedPath = Normal(imagePath);

    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        const auto pid = ParsePid(entry->d_name);
        if (!pid)
            continue;
        struct stat running {};
        const std::string link = "/proc/" + std::string(entry->d_name) + "/exe";
        // Device and inode together identify a file, so a program started through a hard or
        // symbolic link matches too.
        if (wantedExists && ::stat(link.c_str(), &running) == 0 && running.st_dev == wanted.st_dev &&
            running.st_ino == wanted.st_ino) {
            found.push_back(*pid);
            continue;
        }
        std::string image;
        // A replaced file has a new inode while the process still runs the old one, so the path is
        // what they share.
        if (GetProcessImagePath(*pid, image) && Normal(image) == wantedPath)
            found.push_back(*pid);
    }
    return found;
}

} // namespace platform
