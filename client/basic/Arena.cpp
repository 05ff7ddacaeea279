/*
 * Serves memory from chunks whose heads carry their size and two bits, telling whether the chunk
 * itself and the one before it are in use. Allocate draws on the bins and on the victim, a
 * remainder kept out of the bins, then on the top chunk, and turns to the system last. Free checks
 * the pointer, unmaps direct mappings and passes other chunks to DisposeChunk, which merges them
 * with free neighbours. AllocateAligned combines both paths: it takes a larger chunk and disposes
 * of the spare ends.
 */
#include "basic/Arena.h"

#include <cstdlib>

namespace basic {

using namespace arena;

namespace {

constexpr bool IsPowerOfTwo(std::size_t value) {
    // Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, 6 & 5 is
    // 4. Zero itself would pass, hence the separate test.
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

void Arena::Corrupted() {
    std::abort();
}

// Sets the arena up on first use. A magic_ of zero means untouched; any value other than kMagic
// means the arena was overwritten.
void Arena::EnsureReady() {
    if (magic_ == kMagic) {
        return;
    }
    if (magic_ != 0) {
        Corrupted();
    }
    const std::size_t page = memory_->PageSize();
    const std::size_t granularity = memory_->Granularity();
    // Every alignment computation below masks with these; anything else would misplace chunks.
    if (!IsPowerOfTwo(page) || !IsPowerOfTwo(granularity) || granularity < page) {
        std::abort();
    }
    pageSize_ = page;
    granularity_ = granularity;
    trimCheck_ = kTrimThreshold;
    InitBins();
    // Set last, so the arena counts as ready only once its sizes and bins are.
    magic_ = kMagic;
}

Arena::Chunk* Arena::SmallBin(unsigned index) const {
    return ChunkAt(smallBins_[index]);
}

Arena::Segment* Arena::HeadSegment() const {
    return reinterpret_cast<Segment*>(Bytes(headSegment_));
}

void* Arena::Allocate(std::size_t bytes) {
    EnsureReady();
    std::size_t nb;
    if (bytes <= kMaxSmallRequest) {
        nb = RequestToChunkSize(bytes);
        unsigned index = SmallIndex(nb);
        const std::uint32_t smallBits = smallMap_ >> index;

        // Bit 0 is the exact bin, bit 1 the next one up. If only bit 1 is set, index 5 becomes 6.
        if ((smallBits & 0x3u) != 0) {
            // A chunk of exactly this size (or one word more, which cannot be split) fits whole.
            index += ~smallBits & 1u;
            Chunk* bin = SmallBin(index);
            Chunk* p = Fd(bin);
            UnlinkFirstSmall(bin, p, index);
            SetInuseAndPinuse(p, SmallIndexToSize(index));
            return ChunkToMem(p);
        }
        // A victim that is large enough is used first, which spares the larger binned chunks from
        // being split.
        if (nb > victimSize_) {
            if (smallBits != 0) {
                // Split the smallest non-empty larger small bin; the rest becomes the victim.
                const std::uint32_t leftBits = (smallBits << index) & LeftBits(std::uint32_t{1} << index);
                // Shifting back restores the bin numbers. With index 3 and bins 5 and 6 filled,
                // smallBits is 0b1100, leftBits 0b1100000, and the lowest bit gives i = 5.
                const unsigned i = BitIndex(LeastBit(leftBits));
                Chunk* bin = SmallBin(i);
                Chunk* p = Fd(bin);
                UnlinkFirstSmall(bin, p, i);
                return TakeFront(p, nb, SmallIndexToSize(i) - nb, true);
            }
            if (treeMap_ != 0) {
                if (void* mem = TreeAllocateSmall(nb)) {
                    return mem;
                }
            }
        }
    } else if (bytes >= kMaxRequest) {
        return nullptr;
    } else {
        nb = PadRequest(bytes);
        if (treeMap_ != 0) {
            if (void* mem = TreeAllocateLarge(nb)) {
                return mem;
            }
        }
    }

    if (nb <= victimSize_) {
        Chunk* p = victim_;
        const std::size_t rest = victimSize_ - nb;
        // A rest below kMinChunkSize could not stand as a chunk of its own, so the caller gets the
        // whole victim.
        if (rest >= kMinChunkSize) {
            Chunk* r = victim_ = Plus(p, nb);
            victimSize_ = rest;
            SetSizeAndPinuseOfFree(r, rest);
            SetSizeAndPinuseOfInuse(p, nb);
        } else {
            const std::size_t whole = victimSize_;
            victimSize_ = 0;
            victim_ = nullptr;
            SetInuseAndPinuse(p, whole);
        }
        return ChunkToMem(p);
    }
    // Strictly less, so that carving never uses up the top chunk entirely.
    if (nb < topSize_) {
        return CarveTop(nb);
    }
    return SystemAllocate(nb);
}

void* Arena::AllocateAligned(std::size_t alignment, std::size_t bytes) {
    if (alignment <= kAlignment) {
        return Allocate(bytes);
    }
    if (alignment < kMinChunkSize) {
        alignment = kMinChunkSize;
    }
    if (!IsPowerOfTwo(alignment) || bytes >= kMaxRequest - alignment) {
        return nullptr;
    }
    // Ask for enough to find an aligned chunk inside, with room for a free leader before it.
    const std::size_t nb = RequestToChunkSize(bytes);
    void* mem = Allocate(nb + alignment + kMinChunkSize - kChunkOverhead);
    if (mem == nullptr) {
        return nullptr;
    }
    Chunk* p = MemToChunk(mem);
    const auto address = reinterpret_cast<std::uintptr_t>(mem);
    if ((address & (alignment - 1)) != 0) {
        // Rounds up to the alignment: 0x1010 with 0x40 becomes 0x1040.
        const std::uintptr_t aligned = (address + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
        Chunk* br = MemToChunk(reinterpret_cast<void*>(aligned));
        // A leader shorter than kMinChunkSize could not be freed, so the next aligned place is
        // taken. One step is enough, as alignment was raised to at least kMinChunkSize.
        Chunk* pos =
            static_cast<std::size_t>(Bytes(br) - Bytes(p)) >= kMinChunkSize ? br : Plus(br, alignment);
        const std::size_t lead = static_cast<std::size_t>(Bytes(pos) - Bytes(p));
        const std::size_t newSize = ChunkSize(p) - lead;
        // A direct mapping cannot be divided; the skipped lead is added to the offset in its foot
        // instead.
        if (IsDirect(p)) {
            SetPrevFoot(pos, PrevFoot(p) + lead);
            SetHead(pos, newSize);
        } else {
            SetInuse(pos, newSize);
            SetInuse(p, lead);
            // Both heads must be written by now: DisposeChunk aborts if the following chunk does
            // not record this one as in use.
            DisposeChunk(p, lead);
        }
        p = pos;
    }
    if (!IsDirect(p)) {
        const std::size_t size = ChunkSize(p);
        if (size > nb + kMinChunkSize) {
            const std::size_t rest = size - nb;
            Chunk* r = Plus(p, nb);
            SetInuse(p, nb);
            SetInuse(r, rest);
            DisposeChunk(r, rest);
        }
    }
    return ChunkToMem(p);
}

void Arena::Free(void* mem) {
    if (mem == nullptr) {
        return;
    }
    // Checked before the head is read. Freeing a block before the arena is set up aborts here too.
    if (magic_ != kMagic || (reinterpret_cast<std::uintptr_t>(mem) & kAlignMask) != 0) {
        Corrupted();
    }
    Chunk* p = MemToChunk(mem);
    if (!OkAddress(p) || !IsInuse(p)) {
        Corrupted();
    }
    if (IsDirect(p)) {
        UnmapDirect(p);
        return;
    }
    DisposeChunk(p, ChunkSize(p));
}

// Merges backwards, then forwards, and files the result. Freeing 48 bytes between binned chunks of
// 32 and 64 leaves one chunk of 144.
void Arena::DisposeChunk(Chunk* p, std::size_t size) {
    Chunk* next = Plus(p, size);
    if (!Pinuse(p)) {
        const std::size_t prevSize = PrevFoot(p);
        Chunk* prev = Minus(p, prevSize);
        if (!OkAddress(prev) || prevSize == 0) {
            Corrupted();
        }
        size += prevSize;
        p = prev;
        // The victim is in no bin, so there is nothing to unlink. If the next chunk is free as
        // well, the merge goes on below with p still the victim.
        if (p != victim_) {
            UnlinkChunk(p, prevSize);
        } else if ((Head(next) & kInuseBits) == kInuseBits) {
            victimSize_ = size;
            SetFreeWithPinuse(p, size, next);
            return;
        }
    }
    // The next chunk must lie beyond this one and know that this one was in use.
    if (Bytes(next) <= Bytes(p) || !Pinuse(next)) {
        Corrupted();
    }
    if (!Cinuse(next)) {
        if (next == top_) {
            const std::size_t topSize = topSize_ += size;
            top_ = p;
            SetHead(p, topSize | kPinuse);
            // The victim is now part of top; left set, it would let the same memory be handed out
            // twice.
            if (p == victim_) {
                victim_ = nullptr;
                victimSize_ = 0;
            }
            if (topSize > trimCheck_) {
                SystemTrim(0);
            }
            return;
        }
        if (next == victim_) {
            const std::size_t victimSize = victimSize_ += size;
            victim_ = p;
            SetSizeAndPinuseOfFree(p, victimSize);
            return;
        }
        const std::size_t nextSize = ChunkSize(next);
        size += nextSize;
        UnlinkChunk(next, nextSize);
        SetSizeAndPinuseOfFree(p, size);
        // The grown victim must stay out of the bins, so only its size is updated.
        if (p == victim_) {
            victimSize_ = size;
            return;
        }
    } else {
        SetFreeWithPinuse(p, size, next);
    }

    if (IsSmall(size)) {
        InsertSmall(p, size);
    } else {
        InsertLarge(p, size);
        // Only insertions of large chunks count down, so the segments are not searched on every
        // free.
        if (--releaseChecks_ == 0) {
            ReleaseUnusedSegments();
        }
    }
}

bool Arena::Trim(std::size_t pad) {
    EnsureReady();
    return SystemTrim(pad);
}

std::size_t Arena::ChunkSizeOf(const void* mem) {
    return ChunkSize(MemToChunk(mem));
}

std::size_t Arena::UsableSize(const void* mem) {
    const Chunk* p = MemToChunk(mem);
    // The usable size can exceed the request. With 8-byte words, a direct chunk of 4096 bytes
    // offers 4080.
    return ChunkSize(p) - (IsDirect(p) ? 2 * kWordSize : kChunkOverhead);
}

bool Arena::IsDirectMapping(const void* mem) {
    return IsDirect(MemToChunk(mem));
}

std::size_t Arena::SegmentCount() const {
    // Without a top chunk the arena holds no segments yet, and the list is not walked.
    if (top_ == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    for (const Segment* s = HeadSegment(); s != nullptr; s = SegNext(s)) {
        ++count;
    }
    return count;
}

} // namespace basic
