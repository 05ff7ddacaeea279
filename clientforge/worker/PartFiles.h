#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace Worker {

// A file is written beside its target as ".<name>.part-<pid>-<n>" and takes the target's name when it is
// complete. A copy that is killed leaves its part files behind; the next copy finds them by that naming.

std::filesystem::path PartFileName(const std::filesystem::path& target, pid_t pid, unsigned number);

// The process id a part file's name carries; 0 when the name is not of that form.
pid_t PartFileWriter(const std::string& fileName);

// Removes every part file below `folder` (links are not followed) whose writer no longer runs, as
// `running` tells; a part file of a living process, or of one whose state cannot be told, stays.
// Returns how many were removed.
std::size_t RemoveStalePartFiles(const std::filesystem::path& folder,
                                 const std::function<bool(pid_t)>& running);

// Whether a process of that id exists (of any user).
bool ProcessRuns(pid_t pid);

} // namespace Worker
