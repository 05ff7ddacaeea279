/*
 * Opens a regular file for writing, emptied, and pushes whole buffers into it. The constructor
 * leaves file_ unset on any failure, so callers learn of it through IsOpen or a failed Write.
 */
#include "io/FileWriter.h"

#include "io/SystemPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileWriter::FileWriter(const SystemPath& path) {
    if (path.IsEmpty())
        return;
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return;
    // Non-blocking mode keeps the open from waiting on a FIFO, and this check then turns away
    // whatever is not a regular file.
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    file_ = new WinHandle(descriptor);
}

bool FileWriter::Write(const void* buffer, std::size_t length, std::size_t* written) {
    std::size_t done = 0;
    if (length > 0 && IsOpen()) {
        const auto* from = static_cast<const char*>(buffer);
        while (done < length) {
            // write may take only part of the data, so the loop goes on from the first byte not
            // yet written.
            const ssize_t result = write(file_->Descriptor(), from + done, length - done);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                break;
            done += static_cast<std::size_t>(result);
        }
    }
    if (written != nullptr)
        *written = done;
    // A zero length therefore succeeds even without a file.
    return done == length;
}
