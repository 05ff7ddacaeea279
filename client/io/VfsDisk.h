#pragma once

#include "nstl/String.h"

#include <cstdint>
#include <ctime>

// What the file system asks of the disk about one file. Paths are resolved case-insensitively.
namespace NVFS {

struct DiskFile {
    std::uint64_t size = 0;
    std::time_t writeTime = 0;
    std::time_t changeTime = 0;
    std::time_t accessTime = 0;
};

// True for a regular file (folders do not count), whose details then fill `file` when given.
bool StatDiskFile(const nstl::string& path, DiskFile* file);

struct FileInfo;

// The file's information as the file system gives it (times as local DOS times; the status-change time
// stands in for the creation time, which the system does not keep); false when it is no regular file.
bool GetDiskFileInfo(const nstl::string& path, FileInfo* info);

} // namespace NVFS
