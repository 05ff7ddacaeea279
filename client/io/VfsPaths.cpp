#include "io/VfsPaths.h"

#include "io/NFile.h"
#include "nstl/Vector.h"

#include <cstring>

namespace NVFS {

bool MakeInsideRelative(const nstl::string& path, nstl::string* out) {
    if (out == nullptr)
        return false;
    if (!path.empty() && (NFile::IsSeparator(path[0]) || (path.size() > 1 && path[1] == ':')))
        return false;
    if (std::strlen(path.c_str()) != path.size())
        return false;
    nstl::vector<nstl::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !NFile::IsSeparator(path[static_cast<std::ptrdiff_t>(end)]))
            ++end;
        const nstl::string part = path.Substr(start, end - start);
        if (part == "..") {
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
