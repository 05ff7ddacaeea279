/*
 * Checks where BlockAllocator places requests, how it rounds them and what FreeAll leaves behind.
 * Requests share the current block while they fit; one too large for a standard block gets its
 * own, and the current block stays in use. The tests see this through the block count, the current
 * block's address and the distances between returned pointers.
 */
#include "nstl/BlockAllocator.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using nstl::BlockAllocator;

bool Aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

TEST(BlockAllocator, RequestsPlacedInBlocks) {
    struct Case {
        const char* name;
        std::size_t requests[4];
        // In the fourth case 1000 bytes round up to 1008 and fill the block, so the next 100 start
        // a second one. The third needs only 16 + 32 + 32 + 48 = 128 bytes.
        std::size_t blocks; // after all requests
        bool lastInOwnBlock;
    } const cases[] = {
        {"1008 bytes fit a fresh standard block", {1008, 0, 0, 0}, 1, false},
        {"1009 bytes get a block of their own", {1009, 0, 0, 0}, 2, true},
        {"small requests share a block", {10, 20, 30, 40}, 1, false},
        {"a full block starts the next one", {1000, 100, 0, 0}, 2, false},
        {"large request behind a used block", {10, 5000, 0, 0}, 2, true},
    };
    for (const auto& c : cases) {
        BlockAllocator arena;
        void* last = nullptr;
        const void* currentBefore = nullptr;
        for (const std::size_t r : c.requests) {
            // Zero marks the end of a case's requests.
            if (r == 0)
                break;
            // Read before each request, so after the loop it holds the block that was current
            // before the last one. It can be null when that was the first request, hence the check
            // below.
            currentBefore = arena.CurrentBlockData();
            last = arena.Allocate(r);
            ASSERT_NE(last, nullptr) << c.name;
            EXPECT_TRUE(Aligned(last)) << c.name;
            std::memset(last, 0xAB, r); // the whole request is writable
        }
        EXPECT_EQ(arena.BlockCount(), c.blocks) << c.name;
        const auto* data = static_cast<const unsigned char*>(arena.CurrentBlockData());
        const auto* p = static_cast<const unsigned char*>(last);
        const bool inCurrent = p >= data && p < data + BlockAllocator::kBlockData;
        EXPECT_EQ(!inCurrent, c.lastInOwnBlock) << c.name;
        if (c.lastInOwnBlock && currentBefore) {
            EXPECT_EQ(arena.CurrentBlockData(), currentBefore) << c.name << ": current block stays current";
        }
    }
}

TEST(BlockAllocator, SmallAllocationsAre16ApartAndDistinct) {
    BlockAllocator arena;
    unsigned char* a = static_cast<unsigned char*>(arena.Allocate(1));
    unsigned char* b = static_cast<unsigned char*>(arena.Allocate(17));
    unsigned char* c = static_cast<unsigned char*>(arena.Allocate(16));
    // One byte takes 16 and 17 bytes take 32, as each size is rounded up to a multiple of 16.
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 32);
    const std::size_t used = arena.CurrentUsed();
    EXPECT_EQ(used % 16, 0u);
}

TEST(BlockAllocator, FreeAllAndReuse) {
    BlockAllocator arena;
    // Each 100 bytes take 112, so nine fit in a block of 1008 and 50 requests need several blocks.
    for (int i = 0; i < 50; ++i)
        arena.Allocate(100);
    EXPECT_GT(arena.BlockCount(), 1u);
    // Pointers handed out before this are dead, but the arena itself can be used again and starts
    // a new block on demand.
    arena.FreeAll();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_EQ(arena.CurrentBlockData(), nullptr);
    EXPECT_NE(arena.Allocate(8), nullptr);
    EXPECT_EQ(arena.BlockCount(), 1u);
}

} // namespace
