#pragma once

// Free space of the volume that holds a path, for the download steps' checks before they write.

#include "nstl/String.h"

#include <cstdint>

namespace NFile {

// The bytes this user may still write on the volume of `path`. The path need not exist: the nearest
// existing folder above it answers (made full against the current folder first). False when no
// folder of the path can be queried.
bool GetFreeSpace(const nstl::string& path, std::uint64_t& bytes);

} // namespace NFile
