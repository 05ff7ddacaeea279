/*
 * Finds the type number of the file system a path lies on, climbing to the nearest parent that
 * statfs accepts, so a path not yet created gets an answer too.
 */
#include "io/FileSystemType.h"

#include <filesystem>
#include <sys/vfs.h>

namespace fs = std::filesystem;

namespace NFile {

std::optional<std::int64_t> FileSystemType(const std::string& path) {
    std::error_code error;
    fs::path probe = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), error);
    while (!probe.empty()) {
        struct statfs info {};
        if (::statfs(probe.c_str(), &info) == 0) {
            // Going through 32 unsigned bits keeps a number with its top bit set from turning
            // negative.
            return static_cast<std::int64_t>(static_cast<std::uint32_t>(info.f_type));
        }
        const fs::path up = probe.parent_path();
        // The root is its own parent, which ends the climb.
        if (up == probe) {
            break;
        }
        probe = up;
    }
    return std::nullopt;
}

} // namespace NFile
