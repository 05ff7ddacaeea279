// The arena's dealings with its memory source: new segments, direct mappings and giving memory
// back. The newest segment's record lives in the arena; each older segment keeps its record in a
// pinned chunk at its own end, followed by fenceposts that stop merges from running off the end.

#include "basic/Arena.h"

namespace basic {

using namespace arena;

void Arena::InitTop(Chunk* p, std::size_t size) {
    const std::size_t offset = AlignOffset(ChunkToMem(p));
    p = Plus(p, offset);
    size -= offset;
    top_ = p;
    topSize_ = size;
    SetHead(p, size | kPinuse);
    // Size of the segment's footer; the footer itself is written when the segment is retired.
    SetHead(Plus(p, size), kTopFootSize);
    trimCheck_ = kTrimThreshold;
}

void* Arena::CarveTop(std::size_t nb) {
    const std::size_t rest = topSize_ -= nb;
    Chunk* p = top_;
    Chunk* r = top_ = Plus(p, nb);
    SetHead(r, rest | kPinuse);
    SetSizeAndPinuseOfInuse(p, nb);
    return ChunkToMem(p);
}

Arena::Segment* Arena::SegmentHolding(const void* at) const {
    for (Segment* s = HeadSegment(); s != nullptr; s = SegNext(s)) {
        if (SegHolds(s, at)) {
            return s;
        }
    }
    return nullptr;
}

bool Arena::HoldsSegmentRecord(const Segment* segment) const {
    for (const Segment* s = HeadSegment(); s != nullptr; s = SegNext(s)) {
        if (SegHolds(segment, s)) {
            return true;
        }
    }
    return false;
}

void* Arena::MapDirect(std::size_t nb) {
    const std::size_t size = PageAlign(nb + 6 * kWordSize + kAlignMask);
    if (size <= nb) {
        return nullptr; // wrapped around
    }
    std::byte* base = static_cast<std::byte*>(memory_->Map(
        size, size >= kTopDownMappingThreshold ? IArenaMemory::Use::LargeDirect : IArenaMemory::Use::Direct));
    if (base == nullptr) {
        return nullptr;
    }
    const std::size_t offset = AlignOffset(base + kMemOffset);
    const std::size_t chunkSize = size - offset - kDirectFootPad;
    Chunk* p = ChunkAt(base + offset);
    SetPrevFoot(p, offset);
    SetHead(p, chunkSize);
    SetHead(Plus(p, chunkSize), kFencepostHead);
    SetHead(Plus(p, chunkSize + kWordSize), 0);
    if (leastAddr_ == nullptr || base < leastAddr_) {
        leastAddr_ = base;
    }
    footprint_ += size;
    if (footprint_ > maxFootprint_) {
        maxFootprint_ = footprint_;
    }
    return ChunkToMem(p);
}

void Arena::UnmapDirect(Chunk* p) {
    const std::size_t offset = PrevFoot(p);
    const std::size_t size = ChunkSize(p) + offset + kDirectFootPad;
    std::byte* base = Bytes(p) - offset;
    // A damaged header here would make us unmap memory that is not ours: check what we can.
    const auto baseValue = reinterpret_cast<std::uintptr_t>(base);
    if ((baseValue & (pageSize_ - 1)) != 0 || (size & (pageSize_ - 1)) != 0 || ChunkSize(p) < kMinChunkSize ||
        Head(Plus(p, ChunkSize(p))) != kFencepostHead) {
        Corrupted();
    }
    if (memory_->Unmap(base, size)) {
        footprint_ -= size;
    }
}

void* Arena::SystemAllocate(std::size_t nb) {
    if (nb >= kDirectMappingThreshold) {
        if (void* mem = MapDirect(nb)) {
            return mem;
        }
    }
    const std::size_t size = GranularityAlign(nb + kSysAllocPadding);
    if (size <= nb) {
        return nullptr;
    }
    std::byte* base = static_cast<std::byte*>(memory_->Map(size, IArenaMemory::Use::Segment));
    if (base == nullptr) {
        return nullptr;
    }
    footprint_ += size;
    if (footprint_ > maxFootprint_) {
        maxFootprint_ = footprint_;
    }

    if (top_ == nullptr) {
        if (leastAddr_ == nullptr || base < leastAddr_) {
            leastAddr_ = base;
        }
        Segment* head = HeadSegment();
        SetSegBase(head, base);
        SetSegSize(head, size);
        SetSegNext(head, nullptr);
        releaseChecks_ = kMaxReleaseCheckRate;
        InitTop(ChunkAt(base), size - kTopFootSize);
    } else {
        // Memory that continues the segment holding the top simply extends it.
        Segment* s = HeadSegment();
        while (s != nullptr && base != SegBase(s) + SegSize(s)) {
            s = SegNext(s);
        }
        if (s != nullptr && SegHolds(s, top_)) {
            SetSegSize(s, SegSize(s) + size);
            InitTop(top_, topSize_ + size);
        } else {
            if (base < leastAddr_) {
                leastAddr_ = base;
            }
            AddSegment(base, size);
        }
    }

    if (nb < topSize_) {
        return CarveTop(nb);
    }
    return nullptr;
}

void Arena::AddSegment(std::byte* base, std::size_t size) {
    Chunk* oldTop = top_;
    Segment* oldSegment = SegmentHolding(oldTop);
    if (oldSegment == nullptr) {
        Corrupted();
    }
    std::byte* oldEnd = SegBase(oldSegment) + SegSize(oldSegment);
    // The old segment's footer: a pinned chunk holding the record, then fenceposts up to its end.
    const std::size_t recordChunk = PadRequest(kSegmentRecordSize);
    std::byte* raw = oldEnd - (recordChunk + 4 * kWordSize + kAlignMask);
    std::byte* aligned = raw + AlignOffset(raw + kMemOffset);
    Chunk* sp = aligned < Bytes(oldTop) + kMinChunkSize ? oldTop : ChunkAt(aligned);
    auto* record = reinterpret_cast<Segment*>(Bytes(ChunkToMem(sp)));

    InitTop(ChunkAt(base), size - kTopFootSize);

    SetSizeAndPinuseOfInuse(sp, recordChunk);
    Segment* head = HeadSegment();
    SetSegBase(record, SegBase(head));
    SetSegSize(record, SegSize(head));
    SetSegNext(record, SegNext(head));
    SetSegBase(head, base);
    SetSegSize(head, size);
    SetSegNext(head, record);

    for (Chunk* p = Plus(sp, recordChunk);;) {
        Chunk* next = Plus(p, kWordSize);
        SetHead(p, kFencepostHead);
        if (Bytes(next) + kHeadAt < oldEnd) {
            p = next;
        } else {
            break;
        }
    }
    // What was left of the old top becomes an ordinary free chunk.
    if (sp != oldTop) {
        const std::size_t rest = static_cast<std::size_t>(Bytes(sp) - Bytes(oldTop));
        SetFreeWithPinuse(oldTop, rest, sp);
        InsertChunk(oldTop, rest);
    }
}

std::size_t Arena::ReleaseUnusedSegments() {
    std::size_t released = 0;
    std::size_t segments = 0;
    Segment* pred = HeadSegment();
    Segment* s = SegNext(pred);
    while (s != nullptr) {
        std::byte* base = SegBase(s);
        const std::size_t size = SegSize(s);
        Segment* next = SegNext(s);
        ++segments;
        Chunk* p = AlignAsChunk(base);
        const std::size_t chunkSize = ChunkSize(p);
        // Wholly free: one free chunk reaching the footer.
        if (!IsInuse(p) && Bytes(p) + chunkSize >= base + size - kTopFootSize) {
            if (p == victim_) {
                victim_ = nullptr;
                victimSize_ = 0;
            } else {
                UnlinkChunk(p, chunkSize);
            }
            if (memory_->Unmap(base, size)) {
                released += size;
                footprint_ -= size;
                SetSegNext(pred, next); // the record went with the segment
                s = pred;
            } else {
                InsertChunk(p, chunkSize);
            }
        }
        pred = s;
        s = next;
    }
    releaseChecks_ = segments > kMaxReleaseCheckRate ? segments : kMaxReleaseCheckRate;
    return released;
}

bool Arena::SystemTrim(std::size_t pad) {
    std::size_t released = 0;
    if (pad >= kMaxRequest || top_ == nullptr) {
        return false;
    }
    pad += kTopFootSize;
    if (topSize_ > pad) {
        // Whole units of the top beyond the pad, keeping at least the partial unit.
        const std::size_t unit = granularity_;
        const std::size_t extra = ((topSize_ - pad + (unit - 1)) / unit - 1) * unit;
        Segment* s = SegmentHolding(top_);
        if (extra != 0 && s != nullptr && SegSize(s) > extra && !HoldsSegmentRecord(s)) {
            std::byte* end = SegBase(s) + SegSize(s);
            if (memory_->Unmap(end - extra, extra)) {
                released = extra;
                SetSegSize(s, SegSize(s) - extra);
                footprint_ -= extra;
                InitTop(top_, topSize_ - extra);
            }
        }
    }
    released += ReleaseUnusedSegments();
    // Do not try again on every free if nothing could be given back.
    if (released == 0 && topSize_ > trimCheck_) {
        trimCheck_ = ~std::size_t{0};
    }
    return released != 0;
}

} // namespace basic
