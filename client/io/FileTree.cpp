/*
 * Thin wrappers over POSIX calls that look at, list, create and remove single entries, and probe
 * whether a folder or file can be written. Entry kinds come from lstat or from fstatat told not to
 * follow, so a link shows up as a link, and KindOf turns the mode bits into an EntryKind for both
 * GetEntryKind and ListFolder. A failed system call comes back as false, none or Missing, and an
 * empty path is turned down before any call is made. Nothing is remembered between calls.
 */
#include "io/FileTree.h"

#include "io/NFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NFile {

namespace {

// Closes the file descriptor at the end of the scope, so the early returns below can't leak it.
// Copying is off because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the destructor then finds -1 and closes nothing.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

EntryKind KindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    // Sockets, pipes and device nodes end up here.
    return EntryKind::Other;
}

} // namespace

std::optional<FileIdentity> GetFileIdentity(const nstl::string& path, bool followLinks) {
    if (path.empty())
        return std::nullopt;
    struct stat info {};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0)
        return std::nullopt;
    // Inode numbers repeat across file systems, so only the pair with the device identifies an
    // object.
    return FileIdentity{info.st_dev, info.st_ino};
}

EntryKind GetEntryKind(const nstl::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return EntryKind::Missing;
    return KindOf(info.st_mode);
}

bool ListFolder(const nstl::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    if (folder.empty())
        return false;
    // The flags make the open itself fail on a link or a non-folder, so nothing can be swapped in
    // between a check and the open.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr)
        return false;
    // The directory stream now owns the descriptor and closedir will close it. The number stays
    // good for fstatat until then.
    const int dirFd = fd.release();
    bool ok = true;
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells the two
        // apart, so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        const EntryKind kind = ::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                                   ? KindOf(info.st_mode)
                                   : EntryKind::Missing;
        // An entry gone between the listing and the look is simply no longer there.
        if (kind != EntryKind::Missing)
            entries->push_back(FolderEntry{nstl::string(entry->d_name), kind});
    }
    ::closedir(dir);
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    // After a read error the entries gathered so far stay in the list, sorted, but the result is
    // false.
    return ok;
}

bool RemoveFileEntry(const nstl::string& path) {
    return !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool RemoveEmptyFolder(const nstl::string& path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

std::optional<mode_t> GetFileMode(const nstl::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Drops the file type and keeps the rwx, set-ID and sticky bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

bool CreateOneFolder(const nstl::string& path) {
    return !path.empty() && (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST);
}

bool CanChangeFolder(const nstl::string& folder) {
    if (folder.empty())
        return false;
    nstl::string at = GetFullPath(folder);
    // With only /a existing, /a/b/c is asked first, then /a/b, then /a, whose answer counts. Only
    // ENOENT climbs; a refusal such as EACCES or EROFS ends the search.
    for (;;) {
        while (at.size() > 1 && IsSeparator(at[at.size() - 1]))
            at.erase(at.size() - 1, 1);
        if (at.empty())
            return false;
        // The effective account and its rights decide, as they do for the writes themselves.
        if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        const nstl::string parent = GetFolder(at);
        // At the top the parent stops changing, which would otherwise loop forever.
        if (parent.empty() || parent == at)
            return false;
        at = parent;
    }
}

bool IsLockedForWriting(const nstl::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
    // Non-blocking: a FIFO planted under the name must not hang the walk.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // errno is still the one open left, as the Descriptor constructor makes no call. Other
    // failures count as not locked, for example ENXIO from a FIFO without a reader.
    if (fd.get() < 0)
        return errno == ETXTBSY || errno == EISDIR;
    // Zeroed start and length cover the whole file, and F_OFD_GETLK requires the zero l_pid.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // Asking about a write lock finds readers and writers alike.
    return ::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace NFile
