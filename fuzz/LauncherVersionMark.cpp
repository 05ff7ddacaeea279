// The launcher version mark read from a downloaded program: the program's bytes come unsigned from the
// download until their record is checked, and the reader sees them block by block as they are digested.
// Whatever the bytes and however they are cut into blocks, the reader answers as it does over the whole
// at once, and what it answers is a version text that stands behind a mark and before a NUL in them.
//
// Input: one byte n (blocks of n + 1 bytes), the program's bytes.
#include "launcher/update/selfupdate/LauncherVersionMark.h"

#include "FuzzSupport.h"
#include "launcher/step/VersionMark.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr char kMark[] = LAUNCHER_VERSION_MARK;

bool IsVersionText(const std::string& text) {
    return !text.empty() && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    if (size < 1)
        return 0;
    const std::size_t block = std::size_t(data[0]) + 1;
    const std::string program(reinterpret_cast<const char*>(data) + 1, size - 1);

    LauncherVersionMarkReader whole;
    whole.Feed(program.data(), program.size());
    LauncherVersionMarkReader blocks;
    for (std::size_t at = 0; at < program.size(); at += block)
        blocks.Feed(program.data() + at, std::min(block, program.size() - at));
    const std::string version = whole.Version().c_str();
    FUZZ_CHECK_SHOW(std::string(blocks.Version().c_str()) == version, version);
    if (version.empty())
        return 0;
    FUZZ_CHECK_SHOW(IsVersionText(version), version);
    FUZZ_CHECK_SHOW(program.find(kMark + version + std::string(1, '\0')) != std::string::npos, version);

    // The same bytes read from a file, as the download's check reads them.
    const std::string path = fuzz_support::ScratchFolder() + "/Launcher.exe";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(program.data(), 1, program.size(), file) == program.size());
    FUZZ_CHECK(std::fclose(file) == 0);
    FUZZ_CHECK_SHOW(std::string(ReadLauncherVersionMark(nstl::string(path.c_str())).c_str()) == version,
                    version);
    return 0;
}
