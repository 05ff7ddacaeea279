/*
 * Keeps a stream's data in a heap buffer that it owns, growing it by copying into a new one. The
 * raw start pointer of the base class points into that buffer, so each replacement has to update
 * both together.
 */
#include "io/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr std::size_t kInitialCapacity = 32;

// Streams report a failed allocation through their failed flag, never by throwing.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size) {
    try {
        return std::make_unique_for_overwrite<std::uint8_t[]>(size == 0 ? 1 : size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
} // namespace

CMemoryStream::CMemoryStream() {
    flags_ = kReadable | kWritable;
    buffer_ = Allocate(kInitialCapacity);
    if (!buffer_) {
        flags_ |= kFailed;
        return;
    }
    start_ = buffer_.get();
    capacity_ = kInitialCapacity;
}

void CMemoryStream::Reallocate(std::size_t keep, std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> fresh = Allocate(capacity);
    if (!fresh) {
        buffer_.reset();
        Clear();
        flags_ |= kFailed;
        return;
    }
    // The old capacity also limits the copy: keep 40 with an old capacity of 32 copies 32 bytes.
    // The old buffer must live until this is done.
    const std::size_t copied = std::min({keep, capacity, capacity_});
    if (copied != 0)
        std::memcpy(fresh.get(), buffer_.get(), copied);
    buffer_ = std::move(fresh);
    start_ = buffer_.get();
    capacity_ = capacity;
    size_ = std::min(size_, capacity);
    cursor_ = std::min(cursor_, capacity);
}

void CMemoryStream::ResetBuffer(std::size_t size) {
    // Freed before the new allocation, so the two buffers never exist at once.
    buffer_.reset();
    Clear();
    buffer_ = Allocate(size);
    if (!buffer_) {
        flags_ = kReadable | kWritable | kFailed;
        return;
    }
    start_ = buffer_.get();
    capacity_ = size_ = size;
    cursor_ = 0;
    // Assigned and not or-ed, so an earlier failure is forgotten.
    flags_ = kReadable | kWritable;
}
