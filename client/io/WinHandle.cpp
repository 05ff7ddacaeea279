#include "io/WinHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WinHandle::~WinHandle() {
    if (descriptor_ >= 0)
        close(descriptor_);
}

std::uint64_t WinHandle::Size() const {
    if (descriptor_ < 0)
        return block_.Size();
    struct stat info {};
    if (fstat(descriptor_, &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// Non-blocking only so that a FIFO under the name cannot stall the open; it is refused below, as is a
// folder, which opens read-only but is no file to map or read.
int OpenRegularFile(const char* systemPath, int flags, std::uint64_t* size = nullptr) {
    int descriptor;
    do {
        descriptor = open(systemPath, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return -1;
    }
    if (size != nullptr)
        *size = static_cast<std::uint64_t>(info.st_size);
    // The status flags asked for are known: clearing O_NONBLOCK takes no read of them first (F_SETFL
    // ignores the access mode and creation flags among them).
    fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return descriptor;
}

} // namespace

int WinHandle::OpenForReading(const char* systemPath, std::uint64_t* size) {
    return OpenRegularFile(systemPath, O_RDONLY, size);
}

int WinHandle::OpenForWriting(const char* systemPath) {
    return OpenRegularFile(systemPath, O_RDWR | O_CREAT);
}
