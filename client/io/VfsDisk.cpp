/*
 * Answers what the disk knows about one file: presence, size and times. StatDiskFile resolves the
 * name and admits only regular files, and the other narrow-path calls build on it; no state is
 * kept between calls, so each answer holds for that moment.
 */
#include "io/VfsDisk.h"

#include "basic/StrProc.h"
#include "io/DosTime.h"
#include "io/NFile.h"
#include "io/VfsTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NVFS {

bool StatDiskFile(const nstl::string& path, DiskFile* file) {
    if (path.empty())
        return false;
    const nstl::string system = NFile::ToSystemPath(path);
    struct stat info {};
    if (stat(system.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (file != nullptr) {
        file->size = static_cast<std::uint64_t>(info.st_size);
        file->writeTime = info.st_mtime;
        file->changeTime = info.st_ctime;
        file->accessTime = info.st_atime;
    }
    return true;
}

bool GetDiskFileInfo(const nstl::string& path, FileInfo* info) {
    DiskFile file;
    if (info == nullptr || !StatDiskFile(path, &file))
        return false;
    info->attributes = 0;
    info->size = file.size;
    info->creationTime = DosTime::FromUnix(file.changeTime);
    info->lastWriteTime = DosTime::FromUnix(file.writeTime);
    info->lastAccessTime = DosTime::FromUnix(file.accessTime);
    return true;
}

bool FileExists(const nstl::string& path) {
    if (!StatDiskFile(path, nullptr))
        return false;
    // A file can be measured by stat without the right to read it, so only an open proves that it
    // is readable.
    const int descriptor = open(NFile::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

bool PathExistsW(const nstl::wstring& path) {
    return !path.empty() && NFile::Exists(StrProc::ToAnsi(path));
}

std::uint64_t GetFileSizeByName(const nstl::string& path) {
    DiskFile file;
    // A missing file and an empty one both give 0; StatDiskFile tells them apart.
    return StatDiskFile(path, &file) ? file.size : 0;
}

} // namespace NVFS
