/*
 * Lists the files mapped into the process by reading the kernel's own table line by line, and
 * resolves paths with realpath.
 */
#include "platform/MappedFiles.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

namespace platform {

std::vector<std::string> MappedFiles() {
    std::vector<std::string> files;
    std::set<std::string> seen;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode, then the path after a run of blanks.
        std::istringstream fields(line);
        std::string address, perms, offset, device;
        unsigned long long inode = 0;
        // Inode 0 marks a mapping without a file behind it, such as the heap or the stack.
        if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0)
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        if (path.empty() || path.front() != '/')
            continue;
        constexpr std::string_view deleted = " (deleted)";
        // The mark is cut before the duplicate check, so a removed file and its replacement at the
        // same path give one entry.
        if (std::string_view(path).ends_with(deleted))
            path.resize(path.size() - deleted.size());
        if (seen.insert(path).second)
            files.push_back(path);
    }
    return files;
}

std::string CanonicalPath(const std::string& path) {
    if (path.empty())
        return std::string();
    // realpath allocates the result when given no buffer, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace platform
