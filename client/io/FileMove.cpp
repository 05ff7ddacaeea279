#include "io/FileMove.h"

#include "basic/ConfigFile.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

namespace {

std::atomic<RenameCall> gRename{&::rename};

// Opens a regular file for reading without following a link; -1 for anything else. `mode` receives
// its permission bits.
int OpenRegularFile(const nstl::string& systemPath, mode_t* mode) {
    const int fd = ::open(systemPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (mode != nullptr)
        *mode = info.st_mode & 07777;
    return fd;
}

nstl::string FolderOf(const nstl::string& systemPath) {
    const nstl::string folder = GetFolder(systemPath);
    return folder.empty() ? nstl::string(".") : folder;
}

// Reads the file from its start to its end into the check; false when a read fails.
bool ReadAllInto(int fd, IContentCheck& check) {
    check.Begin();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        check.Feed(buffer, static_cast<std::size_t>(got));
    }
}

// Moves an opened source; a check, when given, reads it whole first.
MoveResult MoveOpened(int fd, const nstl::string& from, const nstl::string& to, IContentCheck* check) {
    if (check != nullptr) {
        struct stat opened {};
        struct stat named {};
        if (!ReadAllInto(fd, *check) || ::fstat(fd, &opened) != 0)
            return MoveResult::Failed;
        if (!check->Accept())
            return MoveResult::Rejected;
        // Another file put under the name since it was read is not the one the check saw.
        if (::lstat(from.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino)
            return MoveResult::Failed;
    }
    // The bytes first: a rename that reaches the disk before the data could leave an empty file.
    if (::fsync(fd) != 0)
        return MoveResult::Failed;
    if (gRename.load()(from.c_str(), to.c_str()) != 0)
        return errno == EXDEV ? MoveResult::OtherVolume : MoveResult::Failed;
    // The file holds its new name once the folder has reached the disk; a folder that cannot be synced
    // still holds the complete file, so the move stands.
    Config::SyncFolder(FolderOf(to));
    return MoveResult::Moved;
}

MoveResult Move(const nstl::string& source, const nstl::string& target, IContentCheck* check) {
    const nstl::string from = ToSystemPath(source);
    const nstl::string to = ToSystemPath(target);
    const int fd = OpenRegularFile(from, nullptr);
    if (fd < 0)
        return MoveResult::Failed;
    const MoveResult result = MoveOpened(fd, from, to, check);
    ::close(fd);
    return result;
}

MoveResult Copy(const nstl::string& source, const nstl::string& target, IContentCheck* check) {
    mode_t mode = 0;
    const int fd = OpenRegularFile(ToSystemPath(source), &mode);
    if (fd < 0)
        return MoveResult::Failed;
    if (check != nullptr)
        check->Begin();
    ReplacingFile copy(target);
    bool ok = copy.IsOpen();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        if (check != nullptr)
            check->Feed(buffer, static_cast<std::size_t>(got));
        ok = copy.Write(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok)
        return MoveResult::Failed;
    // The copy is dropped unseen: the target keeps what it held.
    if (check != nullptr && !check->Accept())
        return MoveResult::Rejected;
    return copy.Commit(mode | S_IWUSR) ? MoveResult::Moved : MoveResult::Failed;
}

} // namespace

MoveResult MoveReplacing(const nstl::string& source, const nstl::string& target) {
    return Move(source, target, nullptr);
}

MoveResult MoveReplacingChecked(const nstl::string& source, const nstl::string& target,
                                IContentCheck& check) {
    return Move(source, target, &check);
}

bool CopyReplacing(const nstl::string& source, const nstl::string& target) {
    return Copy(source, target, nullptr) == MoveResult::Moved;
}

MoveResult CopyReplacingChecked(const nstl::string& source, const nstl::string& target,
                                IContentCheck& check) {
    return Copy(source, target, &check);
}

bool CreateEmptyReplacing(const nstl::string& target) {
    ReplacingFile empty(target);
    return empty.Commit(0644);
}

bool IsWriteOpenRefused(const nstl::string& path) {
    // Non-blocking: a pipe without a reader would otherwise hold the caller here.
    const int fd =
        ::open(ToSystemPath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY || errno == EISDIR;
}

bool MakeRegularFileWritable(const nstl::string& path) {
    mode_t mode = 0;
    const int fd = OpenRegularFile(ToSystemPath(path), &mode);
    if (fd < 0)
        return false;
    const bool changed = (mode & S_IWUSR) != 0 || ::fchmod(fd, mode | S_IWUSR) == 0;
    ::close(fd);
    return changed;
}

bool IsRegularFile(const nstl::string& path) {
    struct stat info {};
    return ::lstat(ToSystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RemoveTree(const nstl::string& path) {
    if (path.empty())
        return false;
    const std::filesystem::path system(ToSystemPath(path).c_str());
    std::error_code error;
    // remove_all deletes a link itself and never descends through one.
    std::filesystem::remove_all(system, error);
    return !std::filesystem::exists(std::filesystem::symlink_status(system, error));
}

bool RenameEntry(const nstl::string& from, const nstl::string& to) {
    if (from.empty() || to.empty())
        return false;
    struct stat target {};
    // rename() would put a folder over an empty one: only files and links give way.
    if (::lstat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return false;
    if (gRename.load()(from.c_str(), to.c_str()) != 0)
        return false;
    Config::SyncFolder(FolderOf(to));
    return true;
}

RenameCall ReplaceRenameCall(RenameCall call) {
    return gRename.exchange(call ? call : &::rename);
}

} // namespace NFile
