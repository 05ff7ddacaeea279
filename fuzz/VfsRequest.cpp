// "vfs:" request addresses from the page engine: every archive path a request may be looked up under
// stays inside the archive.
#include "platform/gui/VfsRequest.h"

#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string url = fuzz_support::Text(data, size);
    const auto paths = page_host::VfsLookupPaths(url);
    (void)page_host::VfsMimeType(url);
    if (!paths)
        return 0;
    for (const std::string& path : *paths) {
        FUZZ_CHECK_SHOW(fuzz_support::StaysInside(path), path);
        FUZZ_CHECK_SHOW(path.find('\0') == std::string::npos, path);
        FUZZ_CHECK(path.size() <= size);
        (void)page_host::VfsMimeType(path);
    }
    return 0;
}
