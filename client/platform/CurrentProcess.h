#pragma once

// This process as the system sees it: the user it acts for, its current folder and its end (its ids
// are in ProcessList.h).

#include <string>
#include <sys/types.h>

namespace platform {

uid_t EffectiveUserId();

// False when the folder cannot be made current; the current folder is then unchanged.
bool ChangeCurrentFolder(const std::string& folder);

// Ends the process at once with `exitCode`: no destructors, no exit handlers, no buffers flushed.
[[noreturn]] void EndProcessAtOnce(int exitCode);

} // namespace platform
