/*
 * Copies bytes from a shared mapped stream, moving the window to this reader's own position before
 * each step, so other users of the stream may move it in between.
 */
#include "io/RawReader.h"

#include <algorithm>
#include <cstring>

// Clamping the size keeps base_ + position_ from wrapping around.
RawReader<MappedStream>::RawReader(const Strong<MappedStream>& source, std::uint64_t base, std::uint64_t size)
    : source_(source), base_(base), size_(std::min(size, UINT64_MAX - base)) {
    if (source_)
        source_->MoveTo(base_);
}

bool RawReader<MappedStream>::IsUsable() const {
    return source_ && source_->File() && source_->File()->IsValid() && !damaged_;
}

std::size_t RawReader<MappedStream>::Read(void* destination, std::size_t length) {
    if (!IsUsable())
        return 0;
    const std::uint64_t left = size_ - position_;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < wanted) {
        const std::uint8_t* from = source_->MoveTo(base_ + position_);
        const std::size_t step = std::min({wanted - done, kStep, source_->Available()});
        if (from == nullptr || step == 0)
            break;
        std::memcpy(out + done, from, step);
        // Checked after the copy, because touching the mapped bytes can itself reveal damage. The
        // whole read then counts as failed, and later reads return 0.
        if (source_->IsDamaged()) {
            damaged_ = true;
            return 0;
        }
        done += step;
        position_ += step;
    }
    return done;
}

// A position at or past the end is ignored, leaving the old one.
void RawReader<MappedStream>::Seek(std::uint64_t position) {
    if (IsUsable() && position < size_)
        position_ = position;
}
