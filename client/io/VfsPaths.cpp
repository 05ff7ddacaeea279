/*
 * Reduces a root-relative path to one canonical spelling by its text alone, without asking the
 * disk. Absolute paths and embedded NULs are refused first, a path already canonical is copied as
 * it is, and the rest is split into parts that serve as a stack for "..".
 */
#include "io/VfsPaths.h"

#include "io/NFile.h"
#include "nstl/Vector.h"

#include <cstring>

namespace NVFS {

namespace {

// '/' separators only, and no empty, "." or ".." component: the common case needs no rebuilding.
bool IsCanonical(const nstl::string& path) {
    std::size_t componentStart = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // A separator is supposed after the last character, so the last component is checked like
        // the others.
        const char c = i < path.size() ? path[static_cast<std::ptrdiff_t>(i)] : '/';
        if (c == '\\')
            return false;
        if (c != '/')
            continue;
        const std::size_t length = i - componentStart;
        const char* component = path.c_str() + componentStart;
        if ((length == 0 && !path.empty()) || (length == 1 && component[0] == '.') ||
            (length == 2 && component[0] == '.' && component[1] == '.'))
            return false;
        componentStart = i + 1;
    }
    return true;
}

} // namespace

bool MakeInsideRelative(const nstl::string& path, nstl::string* out) {
    if (out == nullptr)
        return false;
    // Tested before the split, which drops empty parts and would turn "/a" into "a".
    if (!path.empty() && (NFile::IsSeparator(path[0]) || (path.size() > 1 && path[1] == ':')))
        return false;
    if (std::strlen(path.c_str()) != path.size())
        return false;
    if (IsCanonical(path)) {
        if (out != &path)
            *out = path;
        return true;
    }
    nstl::vector<nstl::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !NFile::IsSeparator(path[static_cast<std::ptrdiff_t>(end)]))
            ++end;
        const nstl::string part = path.Substr(start, end - start);
        if (part == "..") {
            // In "a/../../b" the first ".." removes a and the second finds nothing, so the path is
            // refused.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && !(part == ".")) {
            parts.push_back(part);
        }
        start = end + 1;
    }
    nstl::string result;
    for (const nstl::string& part : parts) {
        if (!result.empty())
            result.push_back('/');
        result += part;
    }
    *out = result;
    return true;
}

} // namespace NVFS
