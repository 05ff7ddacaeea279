// The heap with thread caches: blocks released on another thread than their own, threads that end
// with blocks in their cache, and the count of outstanding blocks across threads.

#include "ArenaFakeMemory.h"
#include "basic/ArenaHeap.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using basic::Arena;
using basic::ArenaHeap;
using testing_support::ArenaFakeMemory;

struct CachedHeap {
    ArenaFakeMemory memory;
    ArenaHeap heap{memory, ArenaHeap::ThreadCaches::On};

    std::size_t TopSize() {
        return heap.Inspect([](const Arena& a) { return a.TopSize(); });
    }
    std::size_t Footprint() {
        return heap.Inspect([](const Arena& a) { return a.Footprint(); });
    }
    bool Verify() {
        return heap.Inspect([](const Arena& a) { return a.Verify(); });
    }
};

// A heap with thread caches must outlive every thread that used it; each test leaves it with no
// block outstanding.
CachedHeap& Shared() {
    static CachedHeap shared;
    return shared;
}

TEST(ArenaThreadCacheTest, CachedBlocksKeepTheirChunkSize) {
    CachedHeap& h = Shared();
    for (std::size_t request : {1, 24, 25, 100, 232, 496, 504}) {
        SCOPED_TRACE(request);
        void* keep = h.heap.Allocate(5000);
        void* p = h.heap.Allocate(request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Arena::ChunkSizeOf(p), basic::arena::RequestToChunkSize(request));
        h.heap.Release(p);
        // Served again from this thread's cache.
        void* q = h.heap.Allocate(request);
        EXPECT_EQ(q, p);
        EXPECT_EQ(Arena::ChunkSizeOf(q), basic::arena::RequestToChunkSize(request));
        std::memset(q, 0x5A, request);
        h.heap.Release(q);
        h.heap.Release(keep);
        EXPECT_EQ(h.heap.LiveCount(), 0);
    }
    EXPECT_TRUE(h.Verify());
}

TEST(ArenaThreadCacheTest, BlocksReleasedOnAnotherThreadAreCountedAndReused) {
    CachedHeap& h = Shared();
    void* pin = h.heap.Allocate(5000);
    // More than one list holds: the releasing thread gives the rest back to the arena.
    std::vector<void*> blocks;
    std::thread([&] {
        for (int i = 0; i < 300; ++i) {
            void* block = h.heap.Allocate(100);
            std::memset(block, i, 100);
            blocks.push_back(block);
        }
    }).join();
    EXPECT_EQ(h.heap.LiveCount(), 301);
    for (void* block : blocks) {
        h.heap.Release(block);
    }
    EXPECT_EQ(h.heap.LiveCount(), 1);
    EXPECT_TRUE(h.Verify());

    void* again = h.heap.Allocate(100);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end())
        << "a block released here serves this thread's next request";
    EXPECT_EQ(h.heap.LiveCount(), 2);
    h.heap.Release(again);
    h.heap.Release(pin);
    EXPECT_EQ(h.heap.LiveCount(), 0);
    EXPECT_TRUE(h.Verify());
}

TEST(ArenaThreadCacheTest, AnEndingThreadGivesItsCacheBack) {
    // A fresh arena, so that the blocks come from its top and merge into it when they are freed.
    static CachedHeap h;
    void* pin = nullptr;
    std::size_t topWhileCached = 0;
    std::thread([&] {
        // Larger than any cached block; it outlives the thread, so the count stays above zero.
        pin = h.heap.Allocate(5000);
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i) {
            blocks.push_back(h.heap.Allocate(64));
        }
        for (void* block : blocks) {
            h.heap.Release(block);
        }
        topWhileCached = h.TopSize();
    }).join();

    // While cached the blocks stayed out of the arena; the thread's end gave them back and they
    // merged into the top again.
    EXPECT_GE(h.TopSize(), topWhileCached + 100 * 80);
    EXPECT_EQ(h.heap.LiveCount(), 1) << "the ended thread's block is still counted";
    EXPECT_TRUE(h.Verify());
    h.heap.Release(pin);
    EXPECT_EQ(h.heap.LiveCount(), 0);
    EXPECT_TRUE(h.Verify());
}

TEST(ArenaThreadCacheTest, TheLastReleaseOnAnotherThreadTrimsBeforeFreeing) {
    CachedHeap& h = Shared();
    void* first = h.heap.Allocate(200000);
    std::vector<void*> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(h.heap.Allocate(100000));
    }
    for (void* p : others) {
        h.heap.Release(p);
    }
    ASSERT_GT(h.TopSize(), 900000u);
    const std::size_t unmapsBefore = h.memory.unmaps.size();
    const std::size_t footprint = h.Footprint();

    std::thread([&] { h.heap.Release(first); }).join();
    EXPECT_EQ(h.heap.LiveCount(), 0);
    EXPECT_GT(h.memory.unmaps.size(), unmapsBefore);
    EXPECT_LT(h.Footprint(), footprint - 900000);
    EXPECT_GE(h.TopSize(), 200000u) << "the block was freed after the trim";
    EXPECT_TRUE(h.Verify());
}

TEST(ArenaThreadCacheDeathTest, ABlockReleasedTwiceWhileCachedAborts) {
    EXPECT_EXIT(
        {
            CachedHeap& h = Shared();
            void* keep = h.heap.Allocate(5000);
            void* p = h.heap.Allocate(40);
            h.heap.Release(p);
            h.heap.Release(p);
            h.heap.Release(keep);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
