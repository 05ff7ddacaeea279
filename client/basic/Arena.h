#pragma once

#include "basic/ArenaLayout.h"
#include "basic/ArenaMemory.h"

#include <cstddef>
#include <cstdint>

namespace basic {

// One private heap in the manner of dlmalloc 2.8: exact-size bins for small chunks, bitwise tries
// for large ones, a designated victim that serves runs of small requests from one place, a top
// chunk at the end of the newest segment, segments that need not be contiguous, direct mappings for
// large requests, and giving memory back when the top grows past the trim threshold.
//
// Not thread-safe: the process-wide heap serialises every call (see ArenaHeap). A damaged chunk
// header or free-list link aborts the process: carrying on would hand the same memory out twice.
//
// The arena is trivially destructible and never gives its memory back on destruction; it lives in
// static storage for the whole process (or, in tests, over a memory source that owns its regions).
class Arena {
public:
    explicit constexpr Arena(IArenaMemory& memory) : memory_(&memory) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Null when the memory source is exhausted or the request cannot be represented.
    void* Allocate(std::size_t bytes);
    // As Allocate, with the block aligned to `alignment` (a power of two).
    void* AllocateAligned(std::size_t alignment, std::size_t bytes);
    // Null frees nothing.
    void Free(void* mem);
    // Gives back free memory at the top beyond `pad` bytes and every wholly free segment; true when
    // anything went back to the system.
    bool Trim(std::size_t pad);

    // The size of the chunk that holds a block, header included.
    static std::size_t ChunkSizeOf(const void* mem);
    // Bytes of a block the caller may use (at least what was asked for).
    static std::size_t UsableSize(const void* mem);
    static bool IsDirectMapping(const void* mem);

    std::size_t Footprint() const { return footprint_; }
    std::size_t MaxFootprint() const { return maxFootprint_; }
    std::size_t TopSize() const { return topSize_; }
    std::size_t SegmentCount() const;
    // Walks every segment and bin and checks their invariants; false on the first inconsistency.
    bool Verify() const;

private:
    using Chunk = arena::Chunk;
    using Segment = arena::Segment;

    void EnsureReady();
    [[noreturn]] static void Corrupted();
    bool OkAddress(const void* at) const { return arena::Bytes(at) >= leastAddr_; }
    Chunk* SmallBin(unsigned index) const;
    Segment* HeadSegment() const;

    // Bins (ArenaBins.cpp).
    void InitBins();
    void InsertSmall(Chunk* p, std::size_t size);
    void UnlinkSmall(Chunk* p, std::size_t size);
    void UnlinkFirstSmall(Chunk* bin, Chunk* p, unsigned index);
    void InsertLarge(Chunk* x, std::size_t size);
    void UnlinkLarge(Chunk* x);
    void InsertChunk(Chunk* p, std::size_t size);
    void UnlinkChunk(Chunk* p, std::size_t size);
    void ReplaceVictim(Chunk* p, std::size_t size);
    void* TreeAllocateSmall(std::size_t nb);
    // Hands out the first nb bytes of the free chunk p, already unlinked, of nb + rest bytes. A rest too
    // small to be a chunk stays with it; a larger one becomes the victim or goes to its bin.
    void* TakeFront(Chunk* p, std::size_t nb, std::size_t rest, bool restToVictim);
    void* TreeAllocateLarge(std::size_t nb);

    // Merges a chunk that is no longer in use with its free neighbours and files it (Arena.cpp).
    void DisposeChunk(Chunk* p, std::size_t size);

    // Memory from the system (ArenaSystem.cpp).
    void* SystemAllocate(std::size_t nb);
    void* MapDirect(std::size_t nb);
    void UnmapDirect(Chunk* p);
    void InitTop(Chunk* p, std::size_t size);
    // Cuts nb bytes from the bottom of the top chunk, which must be larger.
    void* CarveTop(std::size_t nb);
    void AddSegment(std::byte* base, std::size_t size);
    Segment* SegmentHolding(const void* at) const;
    bool HoldsSegmentRecord(const Segment* segment) const;
    std::size_t ReleaseUnusedSegments();
    bool SystemTrim(std::size_t pad);
    std::size_t PageAlign(std::size_t size) const { return (size + pageSize_ - 1) & ~(pageSize_ - 1); }
    std::size_t GranularityAlign(std::size_t size) const {
        return (size + granularity_ - 1) & ~(granularity_ - 1);
    }

    // Consistency walk (ArenaVerify.cpp).
    bool VerifySegment(const Segment* segment, std::size_t& freeChunks) const;
    bool VerifyTree(const Chunk* node, unsigned index, std::size_t& freeChunks) const;

    IArenaMemory* memory_;
    std::size_t pageSize_ = 0;
    std::size_t granularity_ = 0;
    std::uint32_t magic_ = 0;
    std::uint32_t smallMap_ = 0;
    std::uint32_t treeMap_ = 0;
    std::size_t victimSize_ = 0;
    std::size_t topSize_ = 0;
    std::byte* leastAddr_ = nullptr;
    Chunk* victim_ = nullptr;
    Chunk* top_ = nullptr;
    std::size_t trimCheck_ = 0;
    std::size_t releaseChecks_ = 0;
    std::size_t footprint_ = 0;
    std::size_t maxFootprint_ = 0;
    // Each small bin's list head is a fake chunk of which only the two links are used.
    alignas(arena::kAlignment) std::byte smallBins_[arena::kSmallBinCount][arena::kMinChunkSize] = {};
    Chunk* treeBins_[arena::kTreeBinCount] = {};
    // The record of the newest segment; older records live at the ends of their own segments.
    alignas(arena::kAlignment) std::byte headSegment_[arena::kSegmentRecordSize] = {};
};

} // namespace basic
