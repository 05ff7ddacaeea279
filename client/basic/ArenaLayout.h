#pragma once

// The arena's chunk layout on a 64-bit machine. A chunk is addressed by its start; its fields are
// read and written through the accessors below (byte copies), never through a struct, because the
// same bytes serve as a header, a list link or a tree link as chunks split and merge, and a struct
// view would let the optimiser assume two overlapping chunks never alias.
//
//   chunk +0   previous chunk's size (only valid while the previous chunk is free)
//   chunk +8   this chunk's size | flag bits
//   chunk +16  user memory starts here; while free: forward link
//   chunk +24  while free: backward link
//   chunk +32  while free and large: two children, parent and tree index

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace basic::arena {

inline constexpr std::size_t kWordSize = sizeof(std::size_t);
inline constexpr std::size_t kAlignment = 16;
inline constexpr std::size_t kAlignMask = kAlignment - 1;
// In-use chunks carry only their size word: the next chunk's "previous size" word is free for the
// user because it is only read while this chunk is free.
inline constexpr std::size_t kChunkOverhead = kWordSize;
inline constexpr std::size_t kMemOffset = 2 * kWordSize;
inline constexpr std::size_t kMinChunkSize = (4 * kWordSize + kAlignMask) & ~kAlignMask;
inline constexpr std::size_t kMinRequest = kMinChunkSize - kChunkOverhead - 1;
inline constexpr std::size_t kMaxRequest = (~kMinChunkSize + 1) << 2;

inline constexpr unsigned kSmallBinCount = 32;
inline constexpr unsigned kTreeBinCount = 32;
inline constexpr unsigned kSmallBinShift = 3;
inline constexpr unsigned kTreeBinShift = 8;
inline constexpr std::size_t kMinLargeSize = std::size_t{1} << kTreeBinShift;
inline constexpr std::size_t kMaxSmallSize = kMinLargeSize - 1;
inline constexpr std::size_t kMaxSmallRequest = kMaxSmallSize - kAlignMask - kChunkOverhead;

inline constexpr std::size_t kDirectMappingThreshold = 0x40000;
inline constexpr std::size_t kTopDownMappingThreshold = 0x800000;
inline constexpr std::size_t kTrimThreshold = 0x200000;
inline constexpr std::uint32_t kMagic = 0x58585858;
inline constexpr std::size_t kMaxReleaseCheckRate = 4095;

inline constexpr std::size_t kPinuse = 1;
inline constexpr std::size_t kCinuse = 2;
inline constexpr std::size_t kInuseBits = kPinuse | kCinuse;
inline constexpr std::size_t kFlagBits = 7;
inline constexpr std::size_t kFencepostHead = kInuseBits | kWordSize;

// Field offsets inside a chunk.
inline constexpr std::size_t kPrevFootAt = 0;
inline constexpr std::size_t kHeadAt = kWordSize;
inline constexpr std::size_t kFdAt = 2 * kWordSize;
inline constexpr std::size_t kBkAt = 3 * kWordSize;
inline constexpr std::size_t kChildAt = 4 * kWordSize;
inline constexpr std::size_t kParentAt = 6 * kWordSize;
inline constexpr std::size_t kIndexAt = 7 * kWordSize;

// A segment record: base, size, next record.
inline constexpr std::size_t kSegBaseAt = 0;
inline constexpr std::size_t kSegSizeAt = kWordSize;
inline constexpr std::size_t kSegNextAt = 2 * kWordSize;
inline constexpr std::size_t kSegmentRecordSize = 3 * kWordSize;

// Padding of a direct mapping beyond its chunk: two fencepost words and the slack for alignment.
inline constexpr std::size_t kDirectFootPad = 4 * kWordSize;

constexpr std::size_t PadRequest(std::size_t bytes) {
    return (bytes + kChunkOverhead + kAlignMask) & ~kAlignMask;
}

// The chunk size that a request of `bytes` takes.
constexpr std::size_t RequestToChunkSize(std::size_t bytes) {
    return bytes < kMinRequest ? kMinChunkSize : PadRequest(bytes);
}

// The record of a segment sits in a chunk of its own at the segment's end, followed by fenceposts;
// this much of every segment is never handed out.
inline constexpr std::size_t kTopFootSize = PadRequest(kSegmentRecordSize) + kMinChunkSize;
inline constexpr std::size_t kSysAllocPadding = kTopFootSize + kAlignment;

static_assert(kMinChunkSize == 32 && kMaxSmallRequest == 232, "64-bit layout figures");
static_assert((kAlignment & kAlignMask) == 0 && kAlignment >= 2 * kWordSize);

// Opaque address types; all access goes through the functions below.
struct Chunk;
struct Segment;

inline std::byte* Bytes(const void* at) {
    return static_cast<std::byte*>(const_cast<void*>(at));
}

inline std::size_t LoadWord(const void* at, std::size_t offset) {
    std::size_t value;
    std::memcpy(&value, Bytes(at) + offset, sizeof value);
    return value;
}
inline void StoreWord(void* at, std::size_t offset, std::size_t value) {
    std::memcpy(Bytes(at) + offset, &value, sizeof value);
}
template <typename T>
T* LoadPointer(const void* at, std::size_t offset) {
    T* value;
    std::memcpy(&value, Bytes(at) + offset, sizeof value);
    return value;
}
template <typename T>
void StorePointer(void* at, std::size_t offset, T* value) {
    std::memcpy(Bytes(at) + offset, &value, sizeof value);
}

inline Chunk* ChunkAt(const void* at) {
    return reinterpret_cast<Chunk*>(Bytes(at));
}
inline Chunk* Plus(const Chunk* p, std::size_t offset) {
    return ChunkAt(Bytes(p) + offset);
}
inline Chunk* Minus(const Chunk* p, std::size_t offset) {
    return ChunkAt(Bytes(p) - offset);
}
inline void* ChunkToMem(const Chunk* p) {
    return Bytes(p) + kMemOffset;
}
inline Chunk* MemToChunk(const void* mem) {
    return ChunkAt(Bytes(mem) - kMemOffset);
}

inline std::size_t AlignOffset(const void* at) {
    const auto value = reinterpret_cast<std::uintptr_t>(at);
    return (value & kAlignMask) == 0 ? 0 : (kAlignment - (value & kAlignMask)) & kAlignMask;
}
// The first aligned chunk at or after `at` (its user memory aligned).
inline Chunk* AlignAsChunk(const void* at) {
    return ChunkAt(Bytes(at) + AlignOffset(Bytes(at) + kMemOffset));
}

inline std::size_t Head(const Chunk* p) {
    return LoadWord(p, kHeadAt);
}
inline void SetHead(Chunk* p, std::size_t head) {
    StoreWord(p, kHeadAt, head);
}
inline std::size_t PrevFoot(const Chunk* p) {
    return LoadWord(p, kPrevFootAt);
}
inline void SetPrevFoot(Chunk* p, std::size_t foot) {
    StoreWord(p, kPrevFootAt, foot);
}
inline std::size_t ChunkSize(const Chunk* p) {
    return Head(p) & ~kFlagBits;
}
inline bool Cinuse(const Chunk* p) {
    return (Head(p) & kCinuse) != 0;
}
inline bool Pinuse(const Chunk* p) {
    return (Head(p) & kPinuse) != 0;
}
inline bool IsInuse(const Chunk* p) {
    return (Head(p) & kInuseBits) != kPinuse;
}
// A direct mapping is marked by both in-use bits clear; its previous-size word holds its offset
// from the start of the mapping.
inline bool IsDirect(const Chunk* p) {
    return (Head(p) & kInuseBits) == 0;
}

inline Chunk* Fd(const Chunk* p) {
    return LoadPointer<Chunk>(p, kFdAt);
}
inline Chunk* Bk(const Chunk* p) {
    return LoadPointer<Chunk>(p, kBkAt);
}
inline void SetFd(Chunk* p, Chunk* q) {
    StorePointer(p, kFdAt, q);
}
inline void SetBk(Chunk* p, Chunk* q) {
    StorePointer(p, kBkAt, q);
}
inline Chunk* Child(const Chunk* p, unsigned which) {
    return LoadPointer<Chunk>(p, kChildAt + which * kWordSize);
}
inline void SetChild(Chunk* p, unsigned which, Chunk* q) {
    StorePointer(p, kChildAt + which * kWordSize, q);
}
inline std::byte* ChildSlot(Chunk* p, unsigned which) {
    return Bytes(p) + kChildAt + which * kWordSize;
}
inline Chunk* Parent(const Chunk* p) {
    return LoadPointer<Chunk>(p, kParentAt);
}
inline void SetParent(Chunk* p, Chunk* q) {
    StorePointer(p, kParentAt, q);
}
inline unsigned TreeIndexOf(const Chunk* p) {
    return static_cast<unsigned>(LoadWord(p, kIndexAt));
}
inline void SetTreeIndex(Chunk* p, unsigned index) {
    StoreWord(p, kIndexAt, index);
}
inline Chunk* LeftmostChild(const Chunk* p) {
    Chunk* left = Child(p, 0);
    return left != nullptr ? left : Child(p, 1);
}

// Head and footer updates. A free chunk repeats its size in the next chunk's previous-size word.
inline void SetFoot(Chunk* p, std::size_t size) {
    SetPrevFoot(Plus(p, size), size);
}
inline void SetSizeAndPinuseOfFree(Chunk* p, std::size_t size) {
    SetHead(p, size | kPinuse);
    SetFoot(p, size);
}
inline void ClearPinuse(Chunk* p) {
    SetHead(p, Head(p) & ~kPinuse);
}
inline void SetFreeWithPinuse(Chunk* p, std::size_t size, Chunk* next) {
    ClearPinuse(next);
    SetSizeAndPinuseOfFree(p, size);
}
inline void SetInuse(Chunk* p, std::size_t size) {
    SetHead(p, (Head(p) & kPinuse) | size | kCinuse);
    Chunk* next = Plus(p, size);
    SetHead(next, Head(next) | kPinuse);
}
inline void SetInuseAndPinuse(Chunk* p, std::size_t size) {
    SetHead(p, size | kPinuse | kCinuse);
    Chunk* next = Plus(p, size);
    SetHead(next, Head(next) | kPinuse);
}
inline void SetSizeAndPinuseOfInuse(Chunk* p, std::size_t size) {
    SetHead(p, size | kPinuse | kCinuse);
}

inline std::byte* SegBase(const Segment* s) {
    return LoadPointer<std::byte>(s, kSegBaseAt);
}
inline std::size_t SegSize(const Segment* s) {
    return LoadWord(s, kSegSizeAt);
}
inline Segment* SegNext(const Segment* s) {
    return LoadPointer<Segment>(s, kSegNextAt);
}
inline void SetSegBase(Segment* s, std::byte* base) {
    StorePointer(s, kSegBaseAt, base);
}
inline void SetSegSize(Segment* s, std::size_t size) {
    StoreWord(s, kSegSizeAt, size);
}
inline void SetSegNext(Segment* s, Segment* next) {
    StorePointer(s, kSegNextAt, next);
}
inline bool SegHolds(const Segment* s, const void* at) {
    return Bytes(at) >= SegBase(s) && Bytes(at) < SegBase(s) + SegSize(s);
}

// Bin arithmetic.
constexpr bool IsSmall(std::size_t size) {
    return (size >> kSmallBinShift) < kSmallBinCount;
}
constexpr unsigned SmallIndex(std::size_t size) {
    return static_cast<unsigned>(size >> kSmallBinShift);
}
constexpr std::size_t SmallIndexToSize(unsigned index) {
    return std::size_t{index} << kSmallBinShift;
}

// Large chunks go to 32 trees: two per power of two from 256 bytes up, the last one open-ended.
constexpr unsigned TreeIndex(std::size_t size) {
    const std::size_t x = size >> kTreeBinShift;
    if (x == 0) {
        return 0;
    }
    if (x > 0xFFFF) {
        return kTreeBinCount - 1;
    }
    const unsigned k = 63u - static_cast<unsigned>(__builtin_clzll(x));
    return (k << 1) + static_cast<unsigned>((size >> (k + (kTreeBinShift - 1))) & 1);
}
// Shift that brings the first size bit below a tree's own range to the top of the word.
constexpr unsigned LeftShiftForTreeIndex(unsigned index) {
    return index == kTreeBinCount - 1 ? 0
                                      : (sizeof(std::size_t) * 8 - 1) - ((index >> 1) + kTreeBinShift - 2);
}
constexpr std::size_t MinSizeForTreeIndex(unsigned index) {
    return (std::size_t{1} << ((index >> 1) + kTreeBinShift)) |
           (std::size_t{index & 1u} << ((index >> 1) + kTreeBinShift - 1));
}

constexpr std::uint32_t LeftBits(std::uint32_t x) {
    return (x << 1) | (~(x << 1) + 1);
}
constexpr std::uint32_t LeastBit(std::uint32_t x) {
    return x & (~x + 1);
}
inline unsigned BitIndex(std::uint32_t x) {
    return static_cast<unsigned>(__builtin_ctz(x));
}

} // namespace basic::arena
