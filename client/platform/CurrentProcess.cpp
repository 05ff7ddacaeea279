/*
 * Thin wrappers over geteuid, chdir and _exit; an empty folder name is refused before chdir.
 */
#include "platform/CurrentProcess.h"

#include <unistd.h>

namespace platform {

uid_t EffectiveUserId() {
    return ::geteuid();
}

bool ChangeCurrentFolder(const std::string& folder) {
    return !folder.empty() && ::chdir(folder.c_str()) == 0;
}

void EndProcessAtOnce(int exitCode) {
    ::_exit(exitCode);
}

} // namespace platform
