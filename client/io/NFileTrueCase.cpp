#include "io/FolderListing.h"
#include "io/NFile.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

namespace {

std::string CurrentFolder() {
    std::string buffer(1024, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.c_str());
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool IsDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

// Moves past the separators at p and the component after them: [start, p) is that component. False
// when only separators were left.
bool NextComponent(const char*& p, const char* end, const char*& start) {
    while (p != end && IsSeparator(*p))
        ++p;
    if (p == end)
        return false;
    start = p;
    while (p != end && !IsSeparator(*p))
        ++p;
    return true;
}

// The path's components, empty ones dropped, joined by the separator; a leading separator is kept.
nstl::string Joined(const nstl::string& path, char separator) {
    nstl::string joined;
    const char* p = path.begin();
    const char* end = path.end();
    if (p != end && IsSeparator(*p))
        joined.push_back(separator);
    const char* start = nullptr;
    for (bool first = true; NextComponent(p, end, start); first = false) {
        if (!first)
            joined.push_back(separator);
        joined.append(start, p);
    }
    return joined;
}

} // namespace

nstl::string GetTrueCasePath(const nstl::string& path, char separator) {
    if (path.size() == 2 && path.data()[1] == ':') {
        nstl::string drive = path;
        drive.data()[0] = char(std::toupper((unsigned char)drive.data()[0]));
        return drive;
    }

    // Nearly every path the program gives is already spelled as on the disk: one lookup of the whole
    // path settles that, where the walk below looks up every component from the root again. The answer
    // is what the walk would give: the components joined by the separator asked for.
    if (!path.empty()) {
        nstl::string joined = Joined(path, separator);
        std::string whole(joined.data(), joined.size());
        std::replace(whole.begin(), whole.end(), '\\', '/');
        struct stat info {};
        if (!whole.empty() && ::lstat(whole.c_str(), &info) == 0)
            return joined;
    }

    const char* p = path.begin();
    const char* end = path.end();
    const bool absolute = p != end && IsSeparator(*p);

    std::string system = absolute ? "/" : ""; // what the system calls see so far
    nstl::string result = absolute ? nstl::string(1, separator) : nstl::string();
    bool changed = false;
    bool first = true;
    const char* start = nullptr;
    while (NextComponent(p, end, start)) {
        const std::string name(start, p);

        std::string spelled = name;
        const std::string candidate = system + name;
        struct stat info {};
        if (!IsDotOrDotDot(name) && ::lstat(candidate.c_str(), &info) != 0) {
            if (!FindNameIgnoringCase(system.empty() ? "." : system, name, spelled)) {
                // Not on the disk in any spelling: the rest stays as written.
                if (!changed)
                    return path;
                if (!first)
                    result.push_back(separator);
                result.append(start, end);
                return result;
            }
            changed = true;
        }
        if (!first)
            result.push_back(separator);
        result.append(spelled.data(), spelled.size());
        system += spelled;
        system += '/';
        first = false;
    }
    return result;
}

nstl::string ToSystemPath(const nstl::string& path) {
    if (path.empty())
        return path;
    nstl::string system = GetTrueCasePath(path, '/');
    ReplaceChar(system, '\\', '/');
    if (IsSeparator(path.back()))
        AddTrailingSeparator(system, '/');
    return system;
}

nstl::string GetFullPath(const nstl::string& path) {
    // A path without separators takes the style of the current folder it is joined to.
    const char separator = FindLastSeparator(path) >= 0 ? GetSeparatorStyle(path) : '/';
    const bool trailing = !path.empty() && IsSeparator(path.back());
    nstl::string full;
    if (IsRelative(path)) {
        const std::string current = CurrentFolder();
        full.append(current.data(), current.size());
        full.push_back(separator);
    }
    full.append(path);
    nstl::string result = GetTrueCasePath(CollapseDots(full, separator), separator);
    if (trailing)
        AddTrailingSeparator(result, separator);
    return result;
}

void RelativePath(nstl::string& out, const nstl::string& path, const nstl::string& base) {
    nstl::string fullBase;
    if (base.empty()) {
        const std::string current = CurrentFolder();
        fullBase = GetFullPath(nstl::string(current.data(), current.size()));
    } else {
        fullBase = GetFullPath(base);
    }
    out = MakeRelative(GetFullPath(path), fullBase);
}

void NormalizeRelative(nstl::string& out, const nstl::string& path, const nstl::string& base, bool keep) {
    if (path.empty()) {
        out = path;
        return;
    }
    nstl::string collapsed = CollapseDots(path, GetSeparatorStyle(path));
    if (keep) {
        out = collapsed;
        return;
    }
    const nstl::string joined = JoinPaths(base, collapsed);
    if (!Exists(joined)) {
        out = collapsed;
        return;
    }
    nstl::string spelled = GetTrueCasePath(joined, GetSeparatorStyle(joined));
    const nstl::string folder = GetFolder(base);
    nstl::string result;
    if (spelled.size() >= folder.size() && PathRangeEqual(spelled, 0, folder, 0, int(folder.size()))) {
        result.assign(spelled.data() + folder.size(), spelled.end());
    } else {
        if (spelled.empty() || !IsSeparator(spelled.front()))
            result.push_back('\\');
        result.append(spelled);
    }
    ReplaceChar(result, '\\', '/');
    out = result;
}

} // namespace NFile
