#include "launcher/shell/StaleTemporarySweep.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/StaleTemporaries.h"
#include "platform/ProcessList.h"

#include <chrono>

namespace {

// The sweep stops between two entries; a folder read that hangs is not waited for at the end.
constexpr std::chrono::milliseconds kStopWait{1000};

} // namespace

StaleTemporarySweep::StaleTemporarySweep(const nstl::wstring& root) : thread_(kStopWait) {
    // Absolute now: the walk must not depend on the current folder of a later moment.
    const nstl::string folder = NFile::ToSystemPath(NFile::GetFullPath(StrProc::ToAnsi(root)));
    if (folder.empty())
        return;
    thread_.Start([folder](std::stop_token stop) {
        NFile::RemoveStaleTemporaries(folder, &platform::IsProcessRunning, stop);
    });
}
