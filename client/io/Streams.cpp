/*
 * Moves bytes between callers and one buffer at a cursor. Writes and seeks set the cursor through
 * MoveCursor, which extends the data end and calls Grow once the capacity is passed; Grow picks
 * the new capacity and leaves the buffer to the subclass's Reallocate. Since that may move the
 * buffer, a pointer from GetBuffer must be fetched again after growth. The failed flag is set here
 * but not cleared.
 */
#include "io/Streams.h"

#include "nstl/Report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// Report positions are part of the program's diagnostics and stay fixed.
constexpr const char* kSource = "Streams.cpp";
constexpr const char* kHeader = "Streams.h";

constexpr std::size_t kGrowthStep = 1048576;
constexpr std::size_t kGrowthGranule = 4096;
} // namespace

bool CDataStream::Write(const void* source, std::size_t length) {
    if ((flags_ & kWritable) == 0) {
        nstl::Report(kSource, 131, "No write access rights");
        return false;
    }
    // Without this the sum below could wrap to a small offset, and the copy would run past the
    // buffer.
    if (length > SIZE_MAX - cursor_) {
        nstl::Report(kSource, 153, "pointer out of buffer");
        return false;
    }
    const std::size_t from = cursor_;
    if (!MoveCursor(from + length))
        return false;
    if (length != 0)
        std::memcpy(start_ + from, source, length);
    return true;
}

bool CDataStream::CanRead() {
    return (flags_ & kReadable) != 0;
}

std::size_t CDataStream::Read(void* destination, std::size_t length) {
    if ((flags_ & kReadable) == 0) {
        nstl::Report(kSource, 118, "No read access rights");
        return 0;
    }
    const std::size_t available = size_ > cursor_ ? size_ - cursor_ : 0;
    const std::size_t copied = std::min(length, available);
    if (copied != 0) {
        std::memcpy(destination, start_ + cursor_, copied);
        cursor_ += copied;
    }
    if (copied < length) {
        // With 3 bytes left and 8 asked for, the caller gets 3 bytes and 5 zeros, and the answer
        // is 3.
        std::memset(static_cast<std::uint8_t*>(destination) + copied, 0, length - copied);
        flags_ |= kFailed;
    }
    return copied;
}

std::uint8_t* CDataStream::GetBuffer() {
    if ((flags_ & kReadable) == 0)
        nstl::Report(kHeader, 79, "No read access rights");
    return (flags_ & kFailed) != 0 ? nullptr : start_;
}

void CDataStream::SeekToPointer(std::uint8_t* pointer) {
    const auto position = reinterpret_cast<std::uintptr_t>(pointer);
    const auto start = reinterpret_cast<std::uintptr_t>(start_);
    if (position < start) {
        nstl::Report(kSource, 153, "pointer out of buffer");
        return;
    }
    MoveCursor(position - start);
}

void CDataStream::Seek(std::size_t offset) {
    MoveCursor(offset);
}

void CDataStream::SetSize(std::size_t size) {
    const std::size_t oldCursor = cursor_;
    if (size > capacity_) {
        const std::size_t kept = size_;
        // Grow expects the cursor at the data end and past the capacity, so it is put there for
        // the call; if Grow refuses, size_ is back at the kept length and the last line clamps to
        // it.
        cursor_ = size_ = size;
        Grow(kept);
    } else {
        size_ = size;
    }
    cursor_ = std::min(oldCursor, size_);
}

bool CDataStream::MoveCursor(std::size_t offset) {
    const std::size_t kept = size_;
    cursor_ = offset;
    if (cursor_ > size_)
        size_ = cursor_;
    if (cursor_ > capacity_)
        return Grow(kept);
    return true;
}

bool CDataStream::Grow(std::size_t keptSize) {
    if (cursor_ <= capacity_)
        nstl::Report(kSource, 34, "current position out of buffer!");
    if (cursor_ != size_)
        nstl::Report(kSource, 35, "current position out of file end!");
    keptSize = std::min(keptSize, capacity_);
    if ((flags_ & kFailed) != 0 || (flags_ & kWritable) == 0 || cursor_ > SIZE_MAX - kGrowthStep) {
        cursor_ = size_ = keptSize;
        flags_ |= kFailed;
        return false;
    }
    // Doubling while small, then a fixed step: a large stream never reserves more than 1 MiB it may not
    // use, which matters for mapped files whose capacity is real disk space.
    const std::size_t used = cursor_;
    // 5000 used bytes give 10000, rounded down to 8192; 3 MiB give 4 MiB; 100 bytes give the
    // minimum of 4096. Rounding down never falls below the used size.
    std::size_t capacity = std::min(used + kGrowthStep, used > SIZE_MAX / 2 ? SIZE_MAX : 2 * used);
    capacity = capacity <= kGrowthGranule ? kGrowthGranule : capacity / kGrowthGranule * kGrowthGranule;
    Reallocate(keptSize, capacity);
    return (flags_ & kFailed) == 0;
}
