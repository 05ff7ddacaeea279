/*
 * Gives access to a large file through one movable read-only window. MoveTo returns the address
 * for a position and replaces the window when needed, and Available then tells how many bytes may
 * be read from there. A later MoveTo can unmap the window, so addresses it returned earlier must
 * not be kept.
 */
#include "io/MappedStream.h"

#include <algorithm>
#include <sys/mman.h>

MappedStream::MappedStream(const Strong<WinHandle>& file) : file_(file) {
    if (file_)
        fileSize_ = file_->Size();
}

MappedStream::~MappedStream() {
    Unmap();
}

void MappedStream::Unmap() {
    if (view_ == nullptr)
        return;
    // Kept in a member because Release drops the guard's mark, while damage must outlive the
    // window it happened in.
    if (guard_.IsDamaged())
        damaged_ = true;
    guard_.Release();
    if (!file_->Block().IsSet())
        munmap(const_cast<std::uint8_t*>(view_), static_cast<std::size_t>(windowEnd_ - windowStart_));
    view_ = nullptr;
    windowStart_ = windowEnd_ = 0;
}

const std::uint8_t* MappedStream::MoveTo(std::uint64_t position) {
    position_ = position;
    if (position >= fileSize_ || !file_ || !file_->IsValid()) {
        return nullptr;
    }
    // With a window of 0 to 1048576, position 1047000 wants bytes up to 1049048, so the window
    // moves to start at 983040. Capping at the file size stops needless moves near the end.
    const std::uint64_t wanted = std::min(position + kLookAhead, fileSize_);
    if (view_ != nullptr && windowStart_ <= position && windowEnd_ >= wanted)
        return view_ + (position - windowStart_);
    Unmap();
    const std::uint64_t start = position / kWindowAlignment * kWindowAlignment;
    const std::uint64_t end = std::min(start + kWindowSize, fileSize_);
    if (file_->Block().IsSet()) {
        view_ = file_->Block().begin + start;
    } else {
        // The size was read when the stream was made; a file cut since then must not be mapped past its
        // new end.
        if (end > file_->Size())
            return nullptr;
        void* view = mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ, MAP_SHARED,
                          file_->Descriptor(), static_cast<off_t>(start));
        if (view == MAP_FAILED)
            return nullptr;
        view_ = static_cast<const std::uint8_t*>(view);
        guard_.Watch(view_, static_cast<std::size_t>(end - start), false);
    }
    windowStart_ = start;
    windowEnd_ = end;
    return view_ + (position - windowStart_);
}

std::size_t MappedStream::Available() const {
    if (view_ == nullptr || position_ < windowStart_ || position_ >= windowEnd_)
        return 0;
    return static_cast<std::size_t>(windowEnd_ - position_);
}
