#include "io/CheckedFile.h"

#include "io/WinHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

CheckedFile::CheckedFile(const SystemPath& path) {
    if (!path.IsNull() && !path.IsEmpty())
        Open(path.c_str());
}

void CheckedFile::Open(const char* systemPath) {
    descriptor_ = WinHandle::OpenForReading(systemPath, &size_);
}

namespace {

std::atomic<std::uint64_t> diskWaits{0};

// A record's path as the version file spells it, with the system's separators.
std::string DirectPath(const nstl::string& folderPath, const nstl::string& name) {
    std::string direct;
    direct.reserve(folderPath.size() + name.size());
    direct.append(folderPath.data(), folderPath.size());
    direct.append(name.data(), name.size());
    std::replace(direct.begin(), direct.end(), '\\', '/');
    return direct;
}

} // namespace

CheckedFile::CheckedFile(const nstl::string& folderPath, const nstl::string& name) {
    // Nearly every record names its file as the disk spells it: one open settles that, where resolving
    // the spelling first would look the path up once more.
    const std::string direct = DirectPath(folderPath, name);
    if (!direct.empty())
        Open(direct.c_str());
    if (descriptor_ < 0) {
        const SystemPath path(folderPath + name);
        if (!path.IsEmpty())
            Open(path.c_str());
    }
}

CheckedFile::~CheckedFile() {
    if (descriptor_ >= 0)
        close(descriptor_);
}

std::uint64_t CheckedFile::CurrentSize() const {
    struct stat info {};
    if (descriptor_ < 0 || fstat(descriptor_, &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool CheckedFile::IsWriteLockedByOther() const {
    if (descriptor_ < 0)
        return false;
    // A read-lock probe conflicts only with write locks. Open-file-description locks conflict between
    // different opens even inside one process, so this open never sees its own locks, having none.
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    return fcntl(descriptor_, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}

std::size_t CheckedFile::ReadAt(std::uint64_t offset, void* destination, std::size_t length) const {
    if (descriptor_ < 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    // First only what memory holds, which tells a read that has to wait for the disk apart from one
    // that does not; the rest is then read as usual.
    iovec part{out, length};
    const ssize_t cached =
        length > 0 ? preadv2(descriptor_, &part, 1, static_cast<off_t>(offset), RWF_NOWAIT) : 0;
    if (cached > 0)
        done = static_cast<std::size_t>(cached);
    // Short, or refused: the end of the file, or bytes not in memory yet (a system without this kind
    // of read refuses it otherwise, and nothing is counted then).
    const bool mayWait = cached < 0 ? errno == EAGAIN : done < length;
    const std::size_t fromMemory = done;
    while (done < length) {
        const ssize_t got = pread(descriptor_, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (mayWait && done > fromMemory)
        diskWaits.fetch_add(1, std::memory_order_relaxed);
    return done;
}

void CheckedFile::WillNeed(std::uint64_t offset, std::uint64_t length) const {
    if (descriptor_ >= 0 && length > 0)
        posix_fadvise(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                      POSIX_FADV_WILLNEED);
}

void CheckedFile::WillNeed(const nstl::string& folderPath, const nstl::string& name, std::uint64_t length) {
    const std::string direct = DirectPath(folderPath, name);
    // Not followed through a link and never waiting on a pipe: this is only a hint.
    const int descriptor =
        direct.empty() ? -1 : open(direct.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0)
        return;
    if (length > 0)
        posix_fadvise(descriptor, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    close(descriptor);
}

std::uint64_t CheckedFile::DiskWaits() {
    return diskWaits.load(std::memory_order_relaxed);
}

CheckedFile::View::View(const CheckedFile& file, std::uint64_t offset, std::size_t length) {
    if (file.descriptor_ < 0 || length == 0 || offset + length > file.CurrentSize())
        return;
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    void* base =
        mmap(nullptr, lead + length, PROT_READ, MAP_SHARED, file.descriptor_, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return;
    base_ = base;
    mappedLength_ = lead + length;
    guard_.Watch(base_, mappedLength_, false);
    data_ = static_cast<const std::uint8_t*>(base_) + lead;
    length_ = length;
}

CheckedFile::View::~View() {
    guard_.Release();
    if (base_)
        munmap(base_, mappedLength_);
}
