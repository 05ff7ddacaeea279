#pragma once

// Temporaries that a killed process left in an installation: a copy stopped by kill -9 or a power cut
// never reaches the rename that would have used its temporary, nor the clean-up that would have removed
// it. Only names of exactly ReplacingFile's form are taken, and only when the process named in them no
// longer runs.

#include "nstl/String.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <sys/types.h>

namespace NFile {

// Removes, below the folder `root` (a system path), every regular file whose name is a ReplacingFile
// temporary of a process for which `isRunning` answers false. Links are never followed, neither to
// folders nor to files (a link of such a name is no temporary of ours and stays), and nothing outside
// the root is reached: each folder is opened relative to the one above it, so a folder swapped for a
// link meanwhile is not entered. Stops between entries once `stop` is requested. Answers how many files
// went.
std::size_t RemoveStaleTemporaries(const nstl::string& root, const std::function<bool(pid_t)>& isRunning,
                                   std::stop_token stop = {});

} // namespace NFile
