/*
 * Backs the fuzz targets' checks with state that lasts for the whole process. The report sink and
 * the scratch folder are function-local statics, set up on the first call, so files left by one
 * input are still there for the next. CheckConfined lets NFile join a path to its root, then
 * judges the result by StaysInside, a second set of rules written here.
 */
#include "FuzzSupport.h"

#include "io/NFile.h"
#include "nstl/Report.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz_support {

namespace {

void Drop(const char*, unsigned, const char*) {}

class Scratch {
public:
    Scratch() {
        char shm[] = "/dev/shm/launcher-fuzz-XXXXXX";
        char tmp[] = "/tmp/launcher-fuzz-XXXXXX";
        // mkdtemp rewrites the template in place, hence the writable arrays; the name is copied
        // into path before they go.
        const char* made = mkdtemp(shm);
        if (made == nullptr)
            made = mkdtemp(tmp);
        if (made == nullptr)
            Fail(__FILE__, __LINE__, "no temporary folder");
        path = made;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path;
};

} // namespace

void QuietReports() {
    static const bool quiet = (nstl::SetReportSink(&Drop), true);
    (void)quiet;
}

void Fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    if (!detail.empty())
        std::fprintf(stderr, "  with: \"%s\"\n", detail.c_str());
    std::abort();
}

const std::string& ScratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

bool StaysInside(const std::string& path) {
    if (path.empty())
        return true;
    if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return false;
    std::size_t start = 0;
    // Equality lets the empty part after a trailing separator through; the next start, size + 1,
    // ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        // Only a whole part counts: "a/../b" fails at its second part, while "a..b" passes.
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool CheckConfined(const std::string& root, const std::string& path) {
    nstl::string full;
    if (!NFile::StaysInsideRoot(nstl::string(root.c_str(), root.size()),
                                nstl::string(path.c_str(), path.size()), &full))
        return false;
    const std::string joined(full.c_str(), full.size());
    const std::string prefix = root + "/";
    // The prefix ends in a slash, so for root "/r" neither "/r/" nor "/rx/f" passes.
    FUZZ_CHECK_SHOW(joined.size() > prefix.size() && joined.compare(0, prefix.size(), prefix) == 0,
                    path + " -> " + joined);
    FUZZ_CHECK_SHOW(StaysInside(joined.substr(prefix.size())), path + " -> " + joined);
    return true;
}

} // namespace fuzz_support
