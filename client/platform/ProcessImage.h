#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// The full path of the program file another process runs. A program file that was replaced or removed
// while the process runs still gives its original path (the kernel's " (deleted)" mark is dropped), so a
// launcher that updated itself is still recognised. False when the process does not exist or may not be
// inspected; the path is then left unchanged.
bool GetProcessImagePath(pid_t pid, std::string& path);

} // namespace platform
