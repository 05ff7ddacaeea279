/*
 * Exercises the arena allocator and the counting heap built on it, mostly against a fake page
 * source that records what is mapped and unmapped, so the checks can compare addresses, sizes and
 * byte counts. The plain layout tests check size arithmetic alone, while the fixture tests
 * allocate, fill, free and then ask the arena to verify itself. Expected results depend on which
 * chunks touch, so many tests place extra blocks to stop freed ones from merging with their
 * neighbours or with the free top. The heap tests add the live counter and the trim it triggers at
 * zero. The death tests damage bookkeeping on purpose and expect SIGABRT.
 */
#include "basic/Arena.h"

#include "ArenaFakeMemory.h"
#include "basic/ArenaHeap.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using basic::Arena;
using namespace basic::arena;
using testing_support::ArenaFakeMemory;

bool IsAligned(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

class ArenaTest : public ::testing::Test {
protected:
    // The source must be declared before the arena that is built on it: members are constructed in
    // this order and destroyed in reverse. Blocks a test leaves allocated need no cleanup, since
    // the source unmaps its whole range at the end.
    ArenaFakeMemory memory;
    Arena arena{memory};
};

// ---- layout -----------------------------------------------------------------------------------

struct ChunkSizeCase {
    std::size_t request;
    std::size_t chunk;
};

// A request takes itself plus one size word, rounded up to the 16-byte alignment, and at least the
// minimum chunk (room for the two free-list links once it is freed).
const ChunkSizeCase kChunkSizes[] = {
    {0, 32},    {1, 32},      {23, 32},     {24, 32},       {25, 48},
    {40, 48},   {41, 64},     {232, 240},   {233, 256},     {248, 256},
    {249, 272}, {1000, 1008}, {4096, 4112}, {65536, 65552}, {200000, 200016},
};

TEST(ArenaLayoutTest, ChunkSizeFollowsTheSixtyFourBitRule) {
    for (const auto& c : kChunkSizes) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(RequestToChunkSize(c.request), c.chunk);
        // Adding 15 before the division rounds up to a multiple of 16. A request of 24 gives 47,
        // hence 32, and 25 gives 48; a request of 0 gives 16, which the minimum raises to 32.
        const std::size_t byRule =
            std::max(kMinChunkSize, (c.request + kChunkOverhead + kAlignment - 1) / kAlignment * kAlignment);
        EXPECT_EQ(RequestToChunkSize(c.request), byRule);
    }
    EXPECT_EQ(kAlignment, 16u);
    EXPECT_EQ(kChunkOverhead, 8u);
    EXPECT_EQ(kMinChunkSize, 32u);
    // The largest request still served from the small bins: its chunk is the largest small size.
    EXPECT_EQ(RequestToChunkSize(kMaxSmallRequest), 240u);
    EXPECT_TRUE(IsSmall(RequestToChunkSize(kMaxSmallRequest)));
    // A chunk of 240 serves requests from 217 to 232, so one more byte need not leave the small
    // sizes. Adding an alignment step as well does: even 217 + 17 = 234 needs a chunk of 256.
    EXPECT_FALSE(IsSmall(RequestToChunkSize(kMaxSmallRequest + 1 + kAlignment)));
}

TEST(ArenaLayoutTest, TreeIndexCoversEverySizeOnce) {
    // The last bin is left out because the check needs the start of the bin after it. It has no
    // upper bound, which the 1 << 40 check below covers.
    for (unsigned i = 0; i + 1 < kTreeBinCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TreeIndex(MinSizeForTreeIndex(i)), i);
        // Chunk sizes are multiples of the alignment, so this is the largest size below the next
        // bin. Checking both ends of each bin shows that there is neither a gap nor an overlap
        // between neighbours.
        EXPECT_EQ(TreeIndex(MinSizeForTreeIndex(i + 1) - kAlignment), i);
    }
    EXPECT_EQ(TreeIndex(kMinLargeSize), 0u);
    EXPECT_EQ(TreeIndex(std::size_t{1} << 40), kTreeBinCount - 1);
}

TEST_F(ArenaTest, BlocksHaveTheirChunkSizeAndAlignment) {
    std::vector<void*> blocks;
    for (const auto& c : kChunkSizes) {
        SCOPED_TRACE(c.request);
        void* p = arena.Allocate(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned(p, kAlignment));
        EXPECT_EQ(Arena::ChunkSizeOf(p), c.chunk);
        EXPECT_GE(Arena::UsableSize(p), c.request);
        EXPECT_FALSE(Arena::IsDirectMapping(p));
        // Fills the whole usable size, not just the request, while the other blocks are live. A
        // size reported too large would overwrite a neighbour's bookkeeping, for the check after
        // the loop to find.
        std::memset(p, 0xAB, Arena::UsableSize(p));
        blocks.push_back(p);
    }
    EXPECT_TRUE(arena.Verify());
    for (void* p : blocks) {
        arena.Free(p);
    }
    EXPECT_TRUE(arena.Verify());
}

TEST_F(ArenaTest, FreedChunksAreReusedAndMerged) {
    void* a = arena.Allocate(100);
    // Keeps the first block away from the free top. Without it the freed chunk could merge into
    // the top, and the next request would not show that a bin served it.
    void* guard = arena.Allocate(100);
    arena.Free(a);
    EXPECT_EQ(arena.Allocate(100), a) << "an exact fit comes from its bin";

    // Three neighbours freed in any order merge into one chunk that serves their total.
    void* x = arena.Allocate(1000);
    void* y = arena.Allocate(1000);
    void* z = arena.Allocate(1000);
    void* fence = arena.Allocate(16);
    // The middle block goes first, so x has to merge with the free chunk after it and z with the
    // free chunk before it. Both directions of merging are covered.
    arena.Free(y);
    arena.Free(x);
    arena.Free(z);
    EXPECT_TRUE(arena.Verify());
    // Each 1000-byte request takes a 1008-byte chunk, so the merged chunk has 3024 bytes. Taking
    // off one size word gives a request of 3016, which fits it exactly and must start where x did.
    EXPECT_EQ(arena.Allocate(3 * 1008 - kChunkOverhead), x);
    EXPECT_TRUE(arena.Verify());
    arena.Free(fence);
    arena.Free(guard);
    EXPECT_TRUE(arena.Verify());
}

// ---- system memory ----------------------------------------------------------------------------

TEST_F(ArenaTest, LargeRequestGetsItsOwnMappingReturnedAtOnce) {
    using Use = basic::IArenaMemory::Use;
    struct Case {
        std::size_t request;
        Use use;
    };
    // The threshold itself is among the cases because it is inclusive: a request of exactly that
    // size already gets its own mapping.
    const Case cases[] = {
        {300000, Use::Direct}, {kDirectMappingThreshold, Use::Direct}, {9 * 1024 * 1024, Use::LargeDirect}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t mapsBefore = memory.maps.size();
        const std::size_t footprintBefore = arena.Footprint();
        void* p = arena.Allocate(c.request);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(memory.maps.size(), mapsBefore + 1);
        const auto mapping = memory.maps.back();
        EXPECT_TRUE(Arena::IsDirectMapping(p));
        EXPECT_EQ(mapping.use, c.use);
        EXPECT_GE(Arena::UsableSize(p), c.request);
        // Allows for the header and for rounding up to whole pages, but no more: for 300000 bytes
        // the mapping must stay below 308192.
        EXPECT_LT(mapping.size, c.request + 2 * ArenaFakeMemory::kPage);
        EXPECT_TRUE(static_cast<std::byte*>(p) >= mapping.base &&
                    static_cast<std::byte*>(p) + c.request <= mapping.base + mapping.size);
        std::memset(p, 0x5A, c.request);
        EXPECT_EQ(arena.Footprint(), footprintBefore + mapping.size);

        arena.Free(p);
        ASSERT_FALSE(memory.unmaps.empty());
        EXPECT_EQ(memory.unmaps.back().base, mapping.base);
        EXPECT_EQ(memory.unmaps.back().size, mapping.size);
        EXPECT_EQ(arena.Footprint(), footprintBefore);
    }
    EXPECT_EQ(memory.badUnmaps, 0);
}

TEST_F(ArenaTest, LargeRequestComesFromFreeMemoryWhenItFits) {
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(arena.Allocate(2000));
    }
    for (void* p : blocks) {
        arena.Free(p);
    }
    // The 200 blocks take 2016 bytes each, 403200 together, and merge into the top once freed.
    // That is enough for a request that would otherwise get a direct mapping.
    ASSERT_GT(arena.TopSize(), 300000u);
    const std::size_t mapsBefore = memory.maps.size();
    void* big = arena.Allocate(300000);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(Arena::IsDirectMapping(big));
    EXPECT_EQ(memory.maps.size(), mapsBefore);
    arena.Free(big);
    EXPECT_TRUE(arena.Verify());
}

TEST_F(ArenaTest, FreeTopBeyondTheTrimThresholdGoesBack) {
    struct Case {
        int blocks;
        bool trims;
    };
    // 100000-byte blocks stay below the direct-mapping threshold, so they come from segments.
    const Case cases[] = {{10, false}, {30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        std::vector<void*> blocks;
        for (int i = 0; i < c.blocks; ++i) {
            blocks.push_back(arena.Allocate(100000));
        }
        const std::size_t footprint = arena.Footprint();
        const std::size_t unmapsBefore = memory.unmaps.size();
        for (void* p : blocks) {
            arena.Free(p);
        }
        EXPECT_EQ(memory.unmaps.size() > unmapsBefore, c.trims);
        if (c.trims) {
            EXPECT_LT(arena.Footprint(), footprint - kTrimThreshold);
            EXPECT_LE(arena.TopSize(), kTrimThreshold);
        } else {
            EXPECT_EQ(arena.Footprint(), footprint);
        }
        // Compares the arena's own account with the source's tally, so memory that is mapped but
        // forgotten, or returned but still counted, shows up as a difference.
        EXPECT_EQ(arena.Footprint(), memory.mappedBytes());
        EXPECT_TRUE(arena.Verify());
    }
}

TEST_F(ArenaTest, ContiguousMemoryExtendsTheSegment) {
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.push_back(arena.Allocate(50000));
    }
    // The source hands out rising adjacent addresses, so each new region begins where the last one
    // ended. Many maps but one segment means that the arena joined them.
    EXPECT_GT(memory.maps.size(), 10u);
    EXPECT_EQ(arena.SegmentCount(), 1u);
    EXPECT_TRUE(arena.Verify());
    for (void* p : blocks) {
        arena.Free(p);
    }
    EXPECT_TRUE(arena.Verify());
}

TEST_F(ArenaTest, TrimGivesBackWhollyFreeSegments) {
    // Leaves an inaccessible page before each region, so none can be joined to the one before.
    // Each 100000-byte block then needs a segment of its own.
    memory.keepApart(true);
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(arena.Allocate(100000));
    }
    ASSERT_EQ(arena.SegmentCount(), 6u);
    // The newest block keeps the newest segment in use; the older ones empty completely.
    void* survivor = blocks.back();
    blocks.pop_back();
    for (void* p : blocks) {
        arena.Free(p);
    }
    EXPECT_TRUE(arena.Verify());
    const std::size_t footprint = arena.Footprint();
    EXPECT_TRUE(arena.Trim(0));
    EXPECT_LT(arena.Footprint(), footprint);
    EXPECT_EQ(arena.Footprint(), memory.mappedBytes());
    EXPECT_EQ(arena.SegmentCount(), 1u);
    EXPECT_TRUE(arena.Verify());
    // What is left still works.
    std::memset(survivor, 1, 100000);
    void* again = arena.Allocate(100000);
    ASSERT_NE(again, nullptr);
    std::memset(again, 2, 100000);
    arena.Free(again);
    arena.Free(survivor);
    EXPECT_TRUE(arena.Verify());
    EXPECT_EQ(memory.badUnmaps, 0);
}

TEST_F(ArenaTest, RefusedMemoryGivesNullAndKeepsTheArena) {
    memory.refuse(true);
    EXPECT_EQ(arena.Allocate(10), nullptr);
    memory.refuse(false);
    void* kept = arena.Allocate(1000);
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 0x11, 1000);

    memory.refuse(true);
    EXPECT_EQ(arena.Allocate(1 << 20), nullptr);
    EXPECT_EQ(arena.Allocate(kMaxRequest), nullptr);
    // This size lies 100 bytes below the top of size_t. Rounding it up to a page, or adding 4096
    // for the alignment in the next call, would wrap around to a small number, so it must be
    // refused and not served with a short block.
    EXPECT_EQ(arena.Allocate(~std::size_t{0} - 100), nullptr);
    EXPECT_EQ(arena.AllocateAligned(4096, ~std::size_t{0} - 100), nullptr);
    void* small = arena.Allocate(32);
    EXPECT_NE(small, nullptr) << "free memory at the top still serves small requests";
    EXPECT_TRUE(arena.Verify());
    EXPECT_EQ(static_cast<unsigned char*>(kept)[999], 0x11);
    arena.Free(small);
    arena.Free(kept);
    EXPECT_TRUE(arena.Verify());
}

TEST_F(ArenaTest, AlignedBlocksHonourTheirAlignment) {
    const std::size_t alignments[] = {8, 16, 32, 64, 256, 4096, 65536};
    const std::size_t sizes[] = {1, 100, 5000, 300000};
    std::vector<void*> blocks;
    for (std::size_t alignment : alignments) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << alignment << " " << size);
            void* p = arena.AllocateAligned(alignment, size);
            ASSERT_NE(p, nullptr);
            // An alignment of 8 is weaker than the 16 bytes that blocks have anyway, so the larger
            // of the two is expected.
            EXPECT_TRUE(IsAligned(p, std::max(alignment, kAlignment)));
            EXPECT_GE(Arena::UsableSize(p), size);
            std::memset(p, 0xC3, size);
            blocks.push_back(p);
            ASSERT_TRUE(arena.Verify());
        }
    }
    for (void* p : blocks) {
        arena.Free(p);
    }
    EXPECT_TRUE(arena.Verify());
    EXPECT_EQ(memory.badUnmaps, 0);
}

// Random traffic with contents checked on every release and the whole heap checked often.
TEST_F(ArenaTest, RandomTrafficKeepsEveryBlockIntact) {
    struct Block {
        unsigned char* p;
        std::size_t size;
        unsigned char tag;
    };
    // The fixed seed gives the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(12345);
    std::vector<Block> live;
    auto release = [&](std::size_t i) {
        const Block b = live[i];
        // The stride keeps the check to about 16 samples: blocks under 16 bytes are read byte by
        // byte, and one of 1600 bytes every 101 bytes. That can step over the last byte, so it is
        // checked separately.
        for (std::size_t k = 0; k < b.size; k += 1 + b.size / 16) {
            ASSERT_EQ(b.p[k], b.tag);
        }
        ASSERT_EQ(b.p[b.size - 1], b.tag);
        arena.Free(b.p);
        // Fills the gap with the last entry, so removal does not shift the list. The order of live
        // blocks changes, which is harmless because the victims are picked at random.
        live[i] = live.back();
        live.pop_back();
    };
    for (int step = 0; step < 30000; ++step) {
        const unsigned roll = random() % 100;
        // Allocating 55 times in 100 makes the heap grow slowly, to roughly 3000 live blocks after
        // 30000 steps. An empty list forces an allocation, which also keeps the modulo in the
        // release branch from dividing by zero.
        if (roll < 55 || live.empty()) {
            std::size_t size;
            const unsigned kind = random() % 100;
            if (kind < 70) {
                size = 1 + random() % 256;
            } else if (kind < 95) {
                size = 257 + random() % 8000;
            } else if (kind < 99) {
                size = 8000 + random() % 200000;
            } else {
                size = kDirectMappingThreshold + random() % 100000;
            }
            // Multiples of 7 take the aligned path, with alignments from 64 to 2048. The kind that
            // picks sizes from the direct-mapping threshold upwards is 99, not a multiple of 7, so
            // those go through the plain call.
            void* p = (kind % 7 == 0) ? arena.AllocateAligned(std::size_t{64} << (random() % 6), size)
                                      : arena.Allocate(size);
            ASSERT_NE(p, nullptr);
            const auto tag = static_cast<unsigned char>(step);
            std::memset(p, tag, size);
            live.push_back({static_cast<unsigned char*>(p), size, tag});
        } else {
            release(random() % live.size());
        }
        if (step % 2000 == 0) {
            ASSERT_TRUE(arena.Verify()) << "step " << step;
        }
    }
    while (!live.empty()) {
        release(live.size() - 1);
    }
    ASSERT_TRUE(arena.Verify());
    arena.Trim(0);
    EXPECT_LE(arena.Footprint(), 64 * 1024u);
    EXPECT_EQ(arena.Footprint(), memory.mappedBytes());
    EXPECT_EQ(memory.badUnmaps, 0);
}

TEST(ArenaSystemMemoryTest, SegmentsFromTheSystemMergeAndGoBack) {
    static basic::SystemArenaMemory system; // its reservation is kept for the process, as in use
    Arena arena{system};
    std::vector<void*> blocks;
    for (int i = 0; i < 60; ++i) {
        void* p = arena.Allocate(50000);
        ASSERT_NE(p, nullptr);
        std::memset(p, i, 50000);
        blocks.push_back(p);
    }
    EXPECT_EQ(arena.SegmentCount(), 1u) << "each new segment continues the previous one";
    EXPECT_GE(arena.Footprint(), 60 * 50000u);

    void* direct = arena.Allocate(1 << 20);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(Arena::IsDirectMapping(direct));
    std::memset(direct, 0xEE, 1 << 20);
    arena.Free(direct);

    for (void* p : blocks) {
        arena.Free(p);
    }
    EXPECT_TRUE(arena.Verify());
    EXPECT_LE(arena.Footprint(), 2 * system.Granularity()) << "the free top went back past 2 MiB";
    // Memory given back is taken again from the same place.
    void* again = arena.Allocate(3000000 / 16);
    // The request is 187500 bytes, below the direct-mapping threshold, so it is served from a
    // segment and tests growth after a trim.
    ASSERT_NE(again, nullptr);
    std::memset(again, 1, 3000000 / 16);
    arena.Free(again);
    EXPECT_TRUE(arena.Verify());
}

// ---- the locked heap and its live counter -----------------------------------------------------

class ArenaHeapTest : public ::testing::Test {
protected:
    ArenaFakeMemory memory;
    basic::ArenaHeap heap{memory};

    std::size_t Footprint() {
        // Inspect passes the callable a const arena, so these helpers can read the state but not
        // change it.
        return heap.Inspect([](const Arena& a) { return a.Footprint(); });
    }
    std::size_t TopSize() {
        return heap.Inspect([](const Arena& a) { return a.TopSize(); });
    }
    bool Verify() {
        return heap.Inspect([](const Arena& a) { return a.Verify(); });
    }
};

TEST_F(ArenaHeapTest, CounterFollowsAllocationsAndReleases) {
    void* a = heap.Allocate(10);
    void* b = heap.AllocateAligned(256, 10);
    EXPECT_EQ(heap.LiveCount(), 2);
    EXPECT_TRUE(IsAligned(b, 256));

    memory.refuse(true);
    EXPECT_EQ(heap.Allocate(1 << 20), nullptr);
    EXPECT_EQ(heap.LiveCount(), 2) << "a failed request is not outstanding";
    memory.refuse(false);

    // Releasing null frees nothing but counts.
    const std::size_t footprint = Footprint();
    const std::size_t top = TopSize();
    heap.Release(nullptr);
    EXPECT_EQ(heap.LiveCount(), 1);
    EXPECT_EQ(Footprint(), footprint);
    EXPECT_EQ(TopSize(), top);
    EXPECT_TRUE(Verify());
    heap.Release(a);
    EXPECT_EQ(heap.LiveCount(), 0);
    // The null release has already used up one count, so the counter stood at 0 while this block
    // was still allocated. It therefore has to be signed, and going below zero must leave the heap
    // sound.
    heap.Release(b);
    EXPECT_EQ(heap.LiveCount(), -1);
    EXPECT_TRUE(Verify());
}

TEST_F(ArenaHeapTest, LastReleaseTrimsBeforeFreeing) {
    // The first block sits at the bottom; the others above it are freed into a top of about
    // 1 MiB, below the trim threshold, so it stays.
    void* first = heap.Allocate(200000);
    std::vector<void*> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(heap.Allocate(100000));
    }
    for (void* p : others) {
        heap.Release(p);
    }
    ASSERT_GT(TopSize(), 900000u);
    const std::size_t unmapsBefore = memory.unmaps.size();
    const std::size_t footprint = Footprint();

    // This brings the counter to 0, which trims the free top of about 1 MB and then frees the
    // block. In the other order the block would join the top first and be trimmed away with it,
    // and the top size checked below would be too small.
    heap.Release(first);
    EXPECT_EQ(heap.LiveCount(), 0);
    EXPECT_GT(memory.unmaps.size(), unmapsBefore);
    EXPECT_LT(Footprint(), footprint - 900000);
    // The block was freed after the trim: it went into the top and stayed there.
    EXPECT_GE(TopSize(), 200000u);
    EXPECT_TRUE(Verify());

    void* later = heap.Allocate(150000);
    ASSERT_NE(later, nullptr);
    std::memset(later, 7, 150000);
    EXPECT_EQ(heap.LiveCount(), 1);
    heap.Release(later);
    EXPECT_TRUE(Verify());
}

// ---- damage is fatal --------------------------------------------------------------------------

using ArenaDeathTest = ArenaTest;

struct DamageCase {
    const char* name;
    // Runs in the child process that EXPECT_EXIT starts, so the damage never reaches the arena of
    // the parent and one fixture can serve the whole table. An abort at any step of the function
    // counts.
    void (*act)(Arena&);
};

// Aligned to 16 and passed at offset 16, so the pointer looks like a block and the words before it
// can be read. It cannot be rejected for its alignment alone.
alignas(16) unsigned char notFromTheArena[64];

const DamageCase kDamage[] = {
    {"double free",
     [](Arena& a) {
         // The two neighbours stay allocated, so the first free merges p with nothing and the
         // second finds its chunk still marked as it was left.
         void* keepLeft = a.Allocate(40);
         void* p = a.Allocate(40);
         void* keepRight = a.Allocate(40);
         a.Free(p);
         a.Free(p);
         a.Free(keepLeft);
         a.Free(keepRight);
     }},
    {"size word overwritten",
     [](Arena& a) {
         auto* p = static_cast<std::size_t*>(a.Allocate(64));
         a.Allocate(64);
         p[-1] = 0;
         a.Free(p);
     }},
    {"pointer from elsewhere",
     [](Arena& a) {
         // Makes the arena obtain memory first, so the foreign pointer meets an arena in use and
         // not an empty one.
         a.Free(a.Allocate(16));
         a.Free(notFromTheArena + 16);
     }},
    {"direct mapping header overwritten",
     [](Arena& a) {
         auto* p = static_cast<std::size_t*>(a.Allocate(300000));
         p[-2] += 24; // its offset into the mapping: would unmap from the wrong place
         a.Free(p);
     }},
    {"misaligned pointer",
     [](Arena& a) {
         auto* p = static_cast<unsigned char*>(a.Allocate(64));
         a.Free(p + 8);
     }},
    {"small free-list link overwritten",
     [](Arena& a) {
         void* p = a.Allocate(40);
         a.Allocate(40);
         void* q = a.Allocate(40);
         a.Allocate(40);
         a.Free(p);
         a.Free(q);
         // Once a block is freed, its first words hold the list links, so this write damages the
         // bin. The blocks between p and q keep them as two separate entries, and the requests
         // that follow must take them out again.
         static_cast<std::size_t*>(q)[0] = 0x10; // use after free
         a.Allocate(40);
         a.Allocate(40);
     }},
    {"tree link overwritten",
     [](Arena& a) {
         // The chunk has 1008 bytes, above the largest small size of 240, so once freed it is kept
         // in a tree bin. The same request later has to unlink it and so meets the damaged word.
         void* p = a.Allocate(1000);
         a.Allocate(40);
         a.Free(p);
         static_cast<std::size_t*>(p)[1] = 0x10;
         a.Allocate(1000);
     }},
};

TEST_F(ArenaDeathTest, DamageAborts) {
    for (const auto& c : kDamage) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.act(arena), ::testing::KilledBySignal(SIGABRT), "");
    }
}

TEST(ArenaSetupDeathTest, GranularityThatIsNotAPowerOfTwoAborts) {
    // Three pages make 12288, not a power of two. The source accepts any granularity, so the abort
    // has to come from the arena; four pages, 16384, must then work.
    EXPECT_EXIT(
        {
            ArenaFakeMemory odd(3 * ArenaFakeMemory::kPage);
            Arena arena{odd};
            arena.Allocate(1);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    ArenaFakeMemory even(4 * ArenaFakeMemory::kPage);
    Arena arena{even};
    EXPECT_NE(arena.Allocate(1), nullptr);
}

TEST_F(ArenaTest, UndamagedVersionsOfTheDeathCasesRunClean) {
    void* p = arena.Allocate(40);
    arena.Allocate(40);
    void* q = arena.Allocate(40);
    arena.Allocate(40);
    arena.Free(p);
    arena.Free(q);
    // The same steps as in the free-list case, without the damage: the chunk freed last is handed
    // out first, so q comes before p. This shows that the damaged cases abort because of the
    // damage and not because of the sequence itself.
    EXPECT_EQ(arena.Allocate(40), q);
    EXPECT_EQ(arena.Allocate(40), p);
    void* big = arena.Allocate(1000);
    arena.Allocate(40);
    arena.Free(big);
    EXPECT_EQ(arena.Allocate(1000), big);
    EXPECT_TRUE(arena.Verify());
}

} // namespace
