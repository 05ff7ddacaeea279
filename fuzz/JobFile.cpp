// The job file "patching.cmd" a former run left for the outside applier, read back from disk as the
// initial check reads it, in both of its forms (plain lines and the chunk document).
#include "FuzzSupport.h"
#include "basic/StrProc.h"
#include "launcher/update/patch/PatchJob.h"

#include <cstdio>
#include <string>

namespace {

const std::string& JobPath() {
    static const std::string path = fuzz_support::ScratchFolder() + "/patching.cmd";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    std::FILE* file = std::fopen(JobPath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    const nstl::wstring path = StrProc::ToWide(nstl::string(JobPath().c_str()));
    Strong<MultiPatch> job = ReadPatchingCmd(path);
    if (!job)
        return 0;
    // Every description stands on bytes of the file: there cannot be more of them than bytes.
    FUZZ_CHECK(job->patches.size() <= size);
    std::size_t names = 0;
    for (const PatchDescription& description : job->patches) {
        names += description.patchFiles.size();
        FUZZ_CHECK(description.version.size() <= size && description.gameVersionFile.size() <= size);
    }
    FUZZ_CHECK(names <= size);
    // A file over the size limit is refused unread.
    Strong<MultiPatch> limited = ReadPatchingCmd(path, size == 0 ? 0 : size - 1);
    FUZZ_CHECK(!limited);
    return 0;
}
