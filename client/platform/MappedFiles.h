#pragma once

// The files mapped into this process: its program, the shared libraries it loaded and any other
// file-backed mapping.

#include <string>
#include <vector>

namespace platform {

// Each file once, by the absolute path the kernel gives it. A file removed or replaced since it was
// mapped keeps the path it was mapped from.
std::vector<std::string> MappedFiles();
// The absolute path of an existing file or folder with every link resolved; empty when it cannot be.
std::string CanonicalPath(const std::string& path);

} // namespace platform
