#include "io/NFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

bool Exists(const nstl::string& path) {
    if (path.empty())
        return false;
    struct stat info {};
    return ::stat(ToSystemPath(path).c_str(), &info) == 0;
}

bool CreateDirectories(const nstl::string& path) {
    nstl::string slashed;
    ToForwardSlashes(slashed, path);
    const char* p = slashed.begin();
    const char* end = slashed.end();

    nstl::string accumulated;
    if (p != end && *p == '/') {
        // An absolute path starts from the root, which always exists.
        accumulated.push_back('/');
        ++p;
    }
    while (p != end) {
        const char* start = p;
        while (p != end && *p != '/')
            ++p;
        if (p == start)
            return false; // a doubled separator ends the walk
        accumulated.append(start, p);
        accumulated.push_back('/');
        if (p != end)
            ++p;
        // Existing folders are used in whatever letter case the disk has them.
        const nstl::string system = ToSystemPath(accumulated);
        struct stat info {};
        if (::stat(system.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (::mkdir(system.c_str(), 0777) == 0)
            continue;
        // "Exists" may be a file of that name, or a folder made meanwhile: only a folder will do.
        if (errno != EEXIST || ::stat(system.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return !accumulated.empty();
}

nstl::string GetTempPath() {
    const char* folder = std::getenv("TMPDIR");
    nstl::string path = folder && folder[0] == '/' ? nstl::string(folder) : nstl::string("/tmp");
    AddTrailingSeparator(path, '/');
    return path;
}

nstl::string GetTempFileName(const nstl::string& folder, const nstl::string& prefix) {
    nstl::string pattern = folder.empty() ? nstl::string("./") : ToSystemPath(folder);
    AddTrailingSeparator(pattern, '/');
    // Only plain characters of the prefix: it must not lead the name into another folder.
    int taken = 0;
    for (char c : prefix) {
        if (taken == 3)
            break;
        if (IsSeparator(c) || c == '\0')
            continue;
        pattern.push_back(c);
        ++taken;
    }
    pattern.append("XXXXXX.tmp");
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return nstl::string();
    ::close(fd);
    return pattern;
}

} // namespace NFile
