/*
 * Backs a data stream's buffer with a shared mapping of a file, so reads and writes become memory
 * copies. Opening asks the derived class for the file size and maps that much; growing unmaps and
 * then maps a larger capacity; closing unmaps and cuts the file to the data written. The base
 * class fixes the order of these steps and keeps the cursor, sizes and failed flag, while the
 * derived class makes the system calls. Lost pages reach the failed flag through the guard, which
 * must be asked before a view is released.
 */
#include "io/MappedFile.h"

#include "nstl/Report.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr const char* kStreamsSource = "Streams.cpp";
constexpr const char* kSource = "FileReaders.cpp";
} // namespace

// --- CMappedStream ---------------------------------------------------------------------------------

bool CMappedStream::Write(const void* source, std::size_t length) {
    const bool written = CDataStream::Write(source, length);
    NoteDamage();
    return written && !IsDamaged();
}

// The count can include bytes of a lost page that now reads as zeros, so the loss shows in the
// failed flag and not in the return value.
std::size_t CMappedStream::Read(void* destination, std::size_t length) {
    const std::size_t read = CDataStream::Read(destination, length);
    NoteDamage();
    return read;
}

void CMappedStream::NoteDamage() {
    if (guard_.IsDamaged())
        flags_ |= kFailed;
}

void CMappedStream::Open(std::uint32_t flags) {
    flags_ = flags;
    const std::uint64_t size = GetFileSize();
    if (size > SIZE_MAX) {
        Clear();
        flags_ |= kFailed;
        return;
    }
    MapRange(size, 0, static_cast<std::size_t>(size));
}

void CMappedStream::MapRange(std::uint64_t capacity, std::size_t cursorOffset, std::size_t dataSize) {
    if (dataSize < cursorOffset)
        nstl::Report(kStreamsSource, 304, "position exceeds size!");
    if (capacity < dataSize)
        nstl::Report(kStreamsSource, 305, "requested size exceeds buff size!");
    std::uint8_t* view = capacity <= SIZE_MAX ? MapView(capacity) : nullptr;
    // A capacity of 0 also yields no view, but that is how an empty file looks, so only a non-zero
    // capacity counts as a failure.
    if (view == nullptr) {
        Clear();
        if (capacity != 0)
            flags_ |= kFailed;
        return;
    }
    start_ = view;
    capacity_ = static_cast<std::size_t>(capacity);
    // Clamping keeps cursor_ <= size_ <= capacity_: with capacity 4096, data size 5000 and cursor
    // 4500, both end at 4096.
    size_ = std::min(dataSize, capacity_);
    cursor_ = std::min(cursorOffset, size_);
}

void CMappedStream::UnmapAndTrim() {
    const std::size_t dataSize = size_;
    const std::size_t capacity = capacity_;
    if (start_ != nullptr) {
        // The guard no longer reports damage once UnmapView has released it, so the mark is taken
        // over first.
        NoteDamage();
        UnmapView(start_);
    }
    Clear();
    // The view is gone by now, so the file can be cut: 100 bytes of data in a capacity of 4096
    // leave a file of 100 bytes. Equal sizes need no call, which matters for read-only files,
    // where SetFileSize fails.
    if ((flags_ & kFailed) == 0 && dataSize != capacity && !SetFileSize(dataSize))
        flags_ |= kFailed;
}

void CMappedStream::Reallocate(std::size_t, std::size_t capacity) {
    // The file itself keeps the bytes: unmapping and mapping larger loses nothing.
    const std::size_t cursor = cursor_;
    const std::size_t dataSize = size_;
    UnmapAndTrim();
    if ((flags_ & kFailed) != 0)
        return;
    MapRange(capacity, cursor, dataSize);
}

void CMappedStream::Flush() {
    NoteDamage();
    if ((flags_ & kFailed) != 0 || start_ == nullptr)
        return;
    if (!FlushView(start_))
        flags_ |= kFailed;
}

bool CMappedStream::Finish() {
    UnmapAndTrim();
    // Cleared only after the trim, because SetFileSize refuses to work without kWritable.
    flags_ &= ~static_cast<std::uint32_t>(kReadable | kWritable);
    return (flags_ & kFailed) == 0;
}

// --- CMemoryMappedFile -----------------------------------------------------------------------------

CMemoryMappedFile::CMemoryMappedFile(const SystemPath& name, int mode, const MemoryBlock* block)
    : mapping_(name, mode, block) {
    OpenMapping(mode);
}

void CMemoryMappedFile::OpenMapping(int mode) {
    if (!mapping_.IsUsable()) {
        flags_ = kFailed;
        return;
    }
    const bool writable = mode == FileMapping::kReadWrite && !mapping_.HasBlock();
    Open(writable ? kReadable | kWritable : kReadable);
}

// The release is done here and not in the base destructor, where virtual calls would no longer
// reach this class.
CMemoryMappedFile::~CMemoryMappedFile() {
    UnmapAndTrim();
}

std::uint64_t CMemoryMappedFile::GetFileSize() {
    return mapping_.GetSize();
}

bool CMemoryMappedFile::SetFileSize(std::uint64_t size) {
    if ((flags_ & kWritable) == 0) {
        nstl::Report(kSource, 205, "No write access rights");
        return false;
    }
    if (mapping_.HasBlock())
        return true;
    if (mapping_.HasMapping())
        nstl::Report(kSource, 18, "file mapping if empty");
    if (size > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    int result;
    do {
        result = ftruncate(mapping_.Descriptor(), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::uint8_t* CMemoryMappedFile::MapView(std::uint64_t capacity) {
    if (capacity == 0)
        return nullptr;
    if (mapping_.HasBlock()) {
        // Read-only by construction: the stream never writes through this pointer.
        return capacity <= mapping_.Block().Size() ? const_cast<std::uint8_t*>(mapping_.Block().begin)
                                                   : nullptr;
    }
    const bool writable = (flags_ & kWritable) != 0;
    if (!mapping_.CreateMapping(capacity, writable))
        return nullptr;
    void* view = mmap(nullptr, static_cast<std::size_t>(capacity),
                      writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, mapping_.Descriptor(), 0);
    if (view == MAP_FAILED) {
        mapping_.CloseMapping();
        return nullptr;
    }
    viewLength_ = static_cast<std::size_t>(capacity);
    guard_.Watch(view, viewLength_, writable);
    return static_cast<std::uint8_t*>(view);
}

void CMemoryMappedFile::UnmapView(std::uint8_t* view) {
    if (mapping_.HasBlock() || view == nullptr)
        return;
    // Watching ends before munmap, since the kernel may give the same addresses to another mapping
    // right afterwards.
    guard_.Release();
    if (munmap(view, viewLength_) != 0)
        nstl::Report(kSource, 227, "Can't unmap view of file");
    viewLength_ = 0;
    mapping_.CloseMapping();
}

bool CMemoryMappedFile::FlushView(std::uint8_t* view) {
    if (mapping_.HasBlock() || view == nullptr)
        return true;
    if (msync(view, viewLength_, MS_SYNC) != 0) {
        nstl::Report(kSource, 235, "Can't flush view of file");
        return false;
    }
    return true;
}
