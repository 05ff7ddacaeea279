#include "launcher/shell/StaleTemporarySweep.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/StaleTemporaries.h"
#include "platform/ProcessList.h"

namespace {

// The sweep stops between two entries; a folder read that hangs is not waited for at the end.
constexpr std::chrono::milliseconds kStopWait{1000};

} // namespace

StaleTemporarySweep::StaleTemporarySweep(const nstl::wstring& root) : thread_(kStopWait) {
    const nstl::string folder = NFile::ToSystemPath(StrProc::ToAnsi(root));
    if (folder.empty())
        return;
    thread_.Start([folder](std::stop_token stop) {
        NFile::RemoveStaleTemporaries(folder, &platform::IsProcessRunning, stop);
    });
}
