#include "platform/gui/EngineEnvironment.h"

#include "platform/Environment.h"

#include <cstdlib>

namespace page_host {

void PrepareEngineEnvironment() {
    // Taken first, so that the programs the launcher starts receive the environment as it was.
    platform::LauncherEnvironment::Snapshot();
    ::setenv(kGpuBufferSharingOffVariable, "1", 0);
}

} // namespace page_host
