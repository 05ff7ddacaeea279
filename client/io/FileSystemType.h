#pragma once

// The kind of file system a path lies on, for the start-up check that refuses an installation on a
// network file system.

#include <cstdint>
#include <optional>
#include <string>

namespace NFile {

// The file system type (the statfs magic number) of `path`, or of the nearest folder above it that
// exists; none when even that cannot be read.
std::optional<std::int64_t> FileSystemType(const std::string& path);

} // namespace NFile
