// A full consistency walk of the arena, for tests and for hunting heap damage: every chunk of every
// segment is visited, and every free chunk must be in exactly the bin its size names.

#include "basic/Arena.h"

namespace basic {

using namespace arena;

bool Arena::VerifySegment(const Segment* segment, std::size_t& freeChunks) const {
    const std::byte* end = SegBase(segment) + SegSize(segment);
    const Chunk* p = AlignAsChunk(SegBase(segment));
    for (;;) {
        if (p == top_) {
            return Pinuse(top_) && Bytes(top_) + topSize_ + kTopFootSize <= end;
        }
        if (Bytes(p) + kMemOffset > end) {
            return false;
        }
        if (Head(p) == kFencepostHead) {
            return true; // the footer of a retired segment
        }
        const std::size_t size = ChunkSize(p);
        if (size < kMinChunkSize || (size & kAlignMask) != 0 || Bytes(p) + size > end ||
            AlignOffset(ChunkToMem(p)) != 0) {
            return false;
        }
        const Chunk* next = Plus(p, size);
        if (!Cinuse(p)) {
            // Free chunks never touch: a free neighbour would have been merged.
            if (!Pinuse(p) || Pinuse(next) || PrevFoot(next) != size || next == top_ || !Cinuse(next)) {
                return false;
            }
            ++freeChunks;
        } else if (!Pinuse(next)) {
            return false;
        }
        p = next;
    }
}

bool Arena::VerifyTree(const Chunk* node, unsigned index, std::size_t& freeChunks) const {
    const std::size_t size = ChunkSize(node);
    const std::size_t low = MinSizeForTreeIndex(index);
    const bool inRange = size >= low && (index == kTreeBinCount - 1 || size < MinSizeForTreeIndex(index + 1));
    if (!inRange || TreeIndexOf(node) != index || IsInuse(node) || Parent(node) == nullptr) {
        return false;
    }
    // The ring of equal sizes hanging from this node.
    for (const Chunk* q = Fd(node); q != node; q = Fd(q)) {
        if (ChunkSize(q) != size || Fd(Bk(q)) != q || Parent(q) != nullptr || IsInuse(q)) {
            return false;
        }
        ++freeChunks;
    }
    ++freeChunks;
    for (unsigned which = 0; which < 2; ++which) {
        const Chunk* c = Child(node, which);
        if (c == nullptr) {
            continue;
        }
        if (Parent(c) != node || !VerifyTree(c, index, freeChunks)) {
            return false;
        }
    }
    return true;
}

bool Arena::Verify() const {
    if (top_ == nullptr) {
        return true;
    }
    if (magic_ != kMagic) {
        return false;
    }
    std::size_t walked = 0;
    for (const Segment* s = HeadSegment(); s != nullptr; s = SegNext(s)) {
        if (!VerifySegment(s, walked)) {
            return false;
        }
    }
    std::size_t binned = 0;
    for (unsigned i = 0; i < kSmallBinCount; ++i) {
        const Chunk* bin = SmallBin(i);
        const bool marked = (smallMap_ & (std::uint32_t{1} << i)) != 0;
        // An emptied bin keeps stale links; only its map bit says it is empty.
        if (!marked) {
            continue;
        }
        if (Fd(bin) == bin) {
            return false;
        }
        for (const Chunk* q = Fd(bin); q != bin; q = Fd(q)) {
            if (ChunkSize(q) != SmallIndexToSize(i) || Fd(Bk(q)) != q || IsInuse(q)) {
                return false;
            }
            ++binned;
        }
    }
    for (unsigned i = 0; i < kTreeBinCount; ++i) {
        const bool marked = (treeMap_ & (std::uint32_t{1} << i)) != 0;
        if (marked != (treeBins_[i] != nullptr)) {
            return false;
        }
        if (treeBins_[i] != nullptr && !VerifyTree(treeBins_[i], i, binned)) {
            return false;
        }
    }
    if (victimSize_ != 0) {
        if (ChunkSize(victim_) != victimSize_ || IsInuse(victim_)) {
            return false;
        }
        ++binned;
    }
    return binned == walked;
}

} // namespace basic
