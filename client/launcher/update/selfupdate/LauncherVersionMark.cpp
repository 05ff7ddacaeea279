#include "launcher/update/selfupdate/LauncherVersionMark.h"

#include "io/ReplacingFile.h"
#include "launcher/step/VersionMark.h"

#include <algorithm>

namespace {

constexpr char kMark[] = LAUNCHER_VERSION_MARK;
constexpr std::size_t kMarkLength = sizeof(kMark) - 1;
// Longer texts are no version; the bound keeps the window small on a program without a mark.
constexpr std::size_t kMaxVersionLength = 64;

// A version text is printable and has no blank: dotted numbers, perhaps a suffix.
bool IsVersionText(const std::string& text) {
    if (text.empty() || text.size() > kMaxVersionLength)
        return false;
    for (const char c : text)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

} // namespace

void LauncherVersionMarkReader::Feed(const char* data, std::size_t length) {
    window_.append(data, length);
    Scan();
}

void LauncherVersionMarkReader::Scan() {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = window_.find(kMark, from, kMarkLength);
        if (at == std::string::npos) {
            // A mark may begin in the last bytes and end in the next block.
            const std::size_t keep = std::min(window_.size(), kMarkLength - 1);
            window_.erase(0, window_.size() - keep);
            return;
        }
        const std::size_t text = at + kMarkLength;
        const std::size_t end = window_.find('\0', text);
        if (end == std::string::npos) {
            if (window_.size() - text <= kMaxVersionLength) {
                window_.erase(0, at);
                return;
            }
            from = at + 1;
            continue;
        }
        // The reading program's own copy of the mark stands alone, without a text behind it.
        const std::string version = window_.substr(text, end - text);
        if (IsVersionText(version)) {
            if (!found_.empty() && found_ != version)
                conflicting_ = true;
            found_ = version;
        }
        from = at + 1;
    }
}

nstl::string LauncherVersionMarkReader::Version() const {
    if (conflicting_)
        return nstl::string();
    return nstl::string(found_.c_str());
}

nstl::string ReadLauncherVersionMark(const nstl::string& path) {
    LauncherVersionMarkReader reader;
    if (!NFile::ReadFileBlocks(path, [&reader](const char* data, std::size_t length) {
            reader.Feed(data, length);
            return true;
        }))
        return nstl::string();
    return reader.Version();
}
