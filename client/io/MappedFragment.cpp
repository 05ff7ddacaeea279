/*
 * Presents a byte range of a file as a read-only stream, either through a mapping or, when a
 * memory block takes the file's place, through a heap copy of the range. The constructor opens the
 * stream, which calls back into MapView, and the destructor releases it. The view base and length
 * recorded by MapView must stay unchanged while the view exists, because unmapping and flushing
 * work out the start of the mapping from them.
 */
#include "io/MappedFragment.h"

#include "io/Log.h"
#include "nstl/Report.h"
#include "nstl/String.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {
constexpr const char* kSource = "FileReaders.cpp";

// The player's log keeps these too: a damaged game archive shows up there, not only on a console.
void ReportAndLog(unsigned line, const char* text) {
    nstl::Report(kSource, line, text);
    StreamHelper::GetLog(nstl::wstring(u"patching.log")) << text << "\n";
}
} // namespace

CMemoryMappedFileFragment::CMemoryMappedFileFragment(const FileMapping& fileMapping, std::uint64_t offset,
                                                     std::uint64_t size)
    : fileMapping_(fileMapping), offset_(offset), size_(size) {
    Open(kReadable);
    // An empty range maps nothing (MapView has said so); the fragment stands for damaged data.
    if (size_ == 0)
        flags_ |= kFailed;
}

CMemoryMappedFileFragment::~CMemoryMappedFileFragment() {
    UnmapAndTrim();
}

// The number printed is the size of the whole file, not of the range that was asked for.
void CMemoryMappedFileFragment::ReportMappingFailure(std::uint64_t fileSize) {
    char text[96];
    std::snprintf(text, sizeof text, "Cannot map view of file size %" PRIu64 " bytes", fileSize);
    ReportAndLog(132, text);
}

// The capacity can be ignored: Open takes it from GetFileSize, which returns size_.
std::uint8_t* CMemoryMappedFileFragment::MapView(std::uint64_t) {
    if (!fileMapping_.IsUsable() || size_ == 0) {
        nstl::Report(kSource, 123, "File has been corrupted or map size is invalid ");
        return nullptr;
    }
    if (fileMapping_.HasBlock()) {
        const std::uint64_t blockSize = fileMapping_.Block().Size();
        if (offset_ > blockSize || size_ > blockSize - offset_) {
            nstl::Report(kSource, 123, "File has been corrupted or map size is invalid ");
            return nullptr;
        }
        try {
            copy_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size_));
        } catch (const std::bad_alloc&) {
            char text[96];
            std::snprintf(text, sizeof text, "Cannot alloc %" PRIu64 " bytes for file reading", size_);
            ReportAndLog(142, text);
            return nullptr;
        }
        std::memcpy(copy_.get(), fileMapping_.Block().begin + offset_, static_cast<std::size_t>(size_));
        return copy_.get();
    }
    // The whole range must lie inside the file as it is now: a page past the end would fault on first
    // touch instead of failing here.
    const std::uint64_t fileSize = fileMapping_.GetSize();
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow in offset_ + size_. In a file of 1000 bytes, offset 900 with size 200 fails because
    // 200 > 100.
    if (offset_ > fileSize || size_ > fileSize - offset_) {
        ReportMappingFailure(fileSize);
        return nullptr;
    }
    // mmap accepts only page-aligned file offsets, so the view starts earlier and the caller gets
    // a pointer past the lead. Offset 70000 with size 100 gives base 65536, lead 4464 and length
    // 4564.
    viewBase_ = offset_ / kGranularity * kGranularity;
    const std::size_t lead = static_cast<std::size_t>(offset_ - viewBase_);
    const std::size_t length = lead + static_cast<std::size_t>(size_);
    void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fileMapping_.Descriptor(),
                      static_cast<off_t>(viewBase_));
    if (view == MAP_FAILED) {
        ReportMappingFailure(fileSize);
        return nullptr;
    }
    viewLength_ = length;
    guard_.Watch(view, length, false);
    return static_cast<std::uint8_t*>(view) + lead;
}

void CMemoryMappedFileFragment::UnmapView(std::uint8_t* view) {
    if (view == nullptr) {
        nstl::Report(kSource, 165, "File has been corrupted or map size is invalid ");
        return;
    }
    if (copy_) {
        copy_.reset();
        return;
    }
    guard_.Release();
    const std::size_t lead = static_cast<std::size_t>(offset_ - viewBase_);
    // The stream holds the address of its first byte, so the lead is taken off again to get back
    // to what mmap returned.
    if (munmap(view - lead, viewLength_) != 0)
        nstl::Report(kSource, 169, "can't unmap view of file");
    viewLength_ = 0;
}

bool CMemoryMappedFileFragment::FlushView(std::uint8_t* view) {
    if (!fileMapping_.IsUsable()) {
        nstl::Report(kSource, 178, "can't flush view of file - file has been corrupted");
        return false;
    }
    if (copy_ || view == nullptr)
        return true;
    const std::size_t lead = static_cast<std::size_t>(offset_ - viewBase_);
    // MS_ASYNC does not wait for the disk, unlike the MS_SYNC flush of a whole mapped file.
    if (msync(view - lead, viewLength_, MS_ASYNC) != 0) {
        nstl::Report(kSource, 182, "can't flush view of file");
        return false;
    }
    return true;
}
