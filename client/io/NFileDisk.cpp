#include "io/NFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

namespace {

// Four hexadecimal digits.
constexpr unsigned kTempFolderNumbers = 0xFFFF;

// Up to three plain characters of the prefix: it must not lead the name into another folder.
void AppendPlainPrefix(nstl::string& path, const nstl::string& prefix) {
    int taken = 0;
    for (char c : prefix) {
        if (taken == 3)
            break;
        if (IsSeparator(c) || c == '\0')
            continue;
        path.push_back(c);
        ++taken;
    }
}

} // namespace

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

bool CreatePrivateDirectories(const nstl::string& path) {
    if (!CreateDirectories(path))
        return false;
    nstl::string system = ToSystemPath(path);
    while (system.size() > 1 && system[system.size() - 1] == '/')
        system = system.substr(0, system.size() - 1);
    const int fd = ::open(system.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                    ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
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
    AppendPlainPrefix(pattern, prefix);
    pattern.append("XXXXXX.tmp");
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return nstl::string();
    ::close(fd);
    return pattern;
}

nstl::string CreateTempFolder(const nstl::string& folder, const nstl::string& prefix) {
    std::random_device random;
    return CreateTempFolder(folder, prefix, random() & kTempFolderNumbers);
}

nstl::string CreateTempFolder(const nstl::string& folder, const nstl::string& prefix, unsigned first) {
    nstl::string stem = folder.empty() ? nstl::string("./") : ToSystemPath(folder);
    AddTrailingSeparator(stem, '/');
    AppendPlainPrefix(stem, prefix);
    for (unsigned i = 0; i <= kTempFolderNumbers; ++i) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", (first + i) & kTempFolderNumbers);
        nstl::string path = stem;
        path.append(digits);
        path.append(".tmp");
        if (::mkdir(path.c_str(), 0700) == 0)
            return path;
        // A file of that name counts as taken as well; any other failure ends the search.
        if (errno != EEXIST)
            return nstl::string();
    }
    return nstl::string();
}

} // namespace NFile
