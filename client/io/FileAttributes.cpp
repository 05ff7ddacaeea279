/*
 * Reads and sets owner permission bits on paths translated by ToSystemPath. The write-bit
 * functions use stat and so follow links, while the other two use lstat and judge the link itself.
 */
#include "io/FileAttributes.h"

#include "io/NFile.h"

#include <sys/stat.h>

namespace NFile {

WriteMark GetWriteMark(const nstl::string& path) {
    if (path.empty())
        return WriteMark::Missing;
    struct stat info {};
    if (::stat(ToSystemPath(path).c_str(), &info) != 0)
        return WriteMark::Missing;
    // Only the mode bit is looked at, so Writable does not promise that this process may write.
    return (info.st_mode & S_IWUSR) != 0 ? WriteMark::Writable : WriteMark::ReadOnly;
}

bool AddOwnerWrite(const nstl::string& path) {
    if (path.empty())
        return false;
    const nstl::string system = ToSystemPath(path);
    struct stat info {};
    if (::stat(system.c_str(), &info) != 0)
        return false;
    // The mask drops the file type and keeps the permission and special bits: 0444 becomes 0644.
    return ::chmod(system.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool IsPlainFile(const nstl::string& path) {
    if (path.empty())
        return false;
    struct stat info {};
    return ::lstat(ToSystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool AddOwnerExecute(const nstl::string& path) {
    if (path.empty())
        return false;
    const nstl::string system = ToSystemPath(path);
    struct stat info {};
    // chmod follows links, so a link is turned away here first.
    if (::lstat(system.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::chmod(system.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

} // namespace NFile
