#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

pid_t CurrentProcessId();
// The process that started this one, or the one that adopted it after that process ended.
pid_t ParentProcessId();
// The parent recorded for another process; none when it does not exist or cannot be read.
std::optional<pid_t> ParentProcessIdOf(pid_t pid);

// Whether a process of that id exists now: one of another user counts, and so does one that has ended
// but whose parent has not yet collected it.
bool IsProcessRunning(pid_t pid);

// The short name the kernel keeps for a process: the file name of the program it last started, cut
// to 15 bytes. Readable for every process, also one of another user. None when it does not exist.
std::optional<std::string> ProcessShortNameOf(pid_t pid);

// Every process (this one included) that runs the program file at `imagePath`: the same file on
// disk however the path is written, or, for a program whose file was replaced while it ran, the
// same path. Processes that may not be inspected are skipped.
std::vector<pid_t> FindProcessesByImage(const std::string& imagePath);

} // namespace platform
