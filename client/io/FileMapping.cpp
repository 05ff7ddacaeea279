/*
 * Holds one file, or a memory block in its place, and tracks with a flag whether a mapping is
 * open. The constructor settles which of the two it is; CreateMapping checks or reserves space
 * before it raises the flag, and the flag must be lowered again before destruction, or the
 * destructor reports it. A failed open is silent: the record stays without a handle and its size
 * reads 0.
 */
#include "io/FileMapping.h"

#include "io/SystemPath.h"
#include "nstl/Report.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr const char* kSource = "FileReaders.cpp";
} // namespace

FileMapping::FileMapping(const SystemPath& name, int mode, const MemoryBlock* block) {
    if (block != nullptr) {
        block_ = *block;
        file_ = new WinHandle(*block);
        return;
    }
    if (name.IsNull()) {
        nstl::Report(kSource, name.IsWide() ? 83 : 57, "Invalid file name");
        return;
    }
    Open(name, mode);
}

// mapping_ keeps its default of false, so the copy does not report the original's mapping as its
// own.
FileMapping::FileMapping(const FileMapping& other) : file_(other.file_), block_(other.block_) {}

FileMapping::~FileMapping() {
    if (mapping_)
        nstl::Report(kSource, 101, "file mapping is empty!");
}

void FileMapping::Open(const SystemPath& path, int mode) {
    if (mode == kReadWrite) {
        const int descriptor = WinHandle::OpenForWriting(path.c_str());
        if (descriptor >= 0) {
            // Opening for writing counts as a write even when nothing follows.
            futimens(descriptor, nullptr);
            file_ = new WinHandle(descriptor);
        }
        return;
    }
    const int descriptor = WinHandle::OpenForReading(path.c_str());
    if (descriptor >= 0)
        file_ = new WinHandle(descriptor);
}

std::uint64_t FileMapping::GetSize() const {
    if (block_.IsSet())
        return block_.Size();
    return file_ ? file_->Size() : 0;
}

bool FileMapping::CreateMapping(std::uint64_t maximumSize, bool write) {
    if (block_.IsSet() || !file_ || !file_->HasDescriptor())
        return false;
    if (write) {
        // off_t is signed: a larger size would turn negative in the cast below.
        if (maximumSize > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        // posix_fallocate refuses a length of 0, so a zero size reserves nothing and still
        // succeeds.
        if (maximumSize != 0) {
            int result;
            do {
                result = posix_fallocate(file_->Descriptor(), 0, static_cast<off_t>(maximumSize));
            } while (result == EINTR);
            if (result != 0)
                return false;
        }
    } else if (maximumSize > file_->Size()) {
        return false;
    }
    mapping_ = true;
    return true;
}
