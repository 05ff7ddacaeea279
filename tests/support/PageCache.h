#pragma once

// Puts a file out of the system's memory, so that the next read of it waits for the disk.

#include <filesystem>

namespace testing_support {

// True when afterwards no page of the file is in memory; false when the file does not open or the file
// system keeps it there (a file system held in memory, or one that ignores the request).
bool DropFromPageCache(const std::filesystem::path& file);

} // namespace testing_support
