/*
 * Builds names for part files beside their target, reads the writer's process id back out of such
 * names, and removes files whose writer has ended. PartFileName and PartFileWriter must keep to
 * the same form, since the removal judges a regular file by its name and that id alone.
 */
#include "clientforge/worker/PartFiles.h"

#include <cerrno>
#include <charconv>
#include <signal.h>
#include <string>
#include <system_error>
#include <vector>

namespace Worker {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".part-";

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

// Target "bin/a.dll" with pid 120 and number 3 gives "bin/.a.dll.part-120-3".
fs::path PartFileName(const fs::path& target, pid_t pid, unsigned number) {
    return target.parent_path() / ("." + target.filename().string() + std::string(kMarker) +
                                   std::to_string(pid) + "-" + std::to_string(number));
}

pid_t PartFileWriter(const std::string& fileName) {
    const std::string_view name(fileName);
    // The last marker counts, because the target's own name may contain the same text.
    const std::size_t marker = name.rfind(kMarker);
    // ".<name>" before the marker holds at least one character of the target's name.
    if (name.size() < 2 || name[0] != '.' || marker == std::string_view::npos || marker < 2)
        return 0;
    const std::string_view tail = name.substr(marker + kMarker.size());
    const std::size_t dash = tail.find('-');
    if (dash == std::string_view::npos || !AllDigits(tail.substr(0, dash)) ||
        !AllDigits(tail.substr(dash + 1)))
        return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + dash, pid);
    // A number too large for pid_t is refused here, as is 0, which doubles as the answer for "not
    // a part file".
    if (error != std::errc() || end != tail.data() + dash || pid <= 0)
        return 0;
    return pid;
}

std::size_t RemoveStalePartFiles(const fs::path& folder, const std::function<bool(pid_t)>& running) {
    // Files are gathered first and removed after the walk, so the folders do not change under the
    // iterator.
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // symlink_status does not follow links, so a link with a matching name is left alone.
        if (!fs::is_regular_file(it->symlink_status(typeError)) || typeError)
            continue;
        const pid_t writer = PartFileWriter(it->path().filename().string());
        if (writer > 0 && !running(writer))
            stale.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& file : stale) {
        std::error_code removeError;
        if (fs::remove(file, removeError))
            ++removed;
    }
    return removed;
}

// Signal 0 delivers nothing and only checks that the process can be signalled.
bool ProcessRuns(pid_t pid) {
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace Worker
