/*
 * Checks that the program's global operator new and delete, in their plain, array, sized, nothrow
 * and aligned forms, are served by one process-wide heap. The tests read that heap's count of live
 * blocks before and after an operation and compare the difference, since the test framework and
 * runtime hold blocks of their own. Anything that allocates between the two readings must
 * therefore be released or accounted for. Each test ends by having the heap verify its own
 * structure, and the last one also does so while eight threads allocate and free.
 */
#include "basic/ArenaHeap.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using basic::Arena;
using basic::ProcessHeap;

bool IsAligned(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

bool HeapIsSound() {
    return ProcessHeap().Inspect([](const Arena& arena) { return arena.Verify(); });
}

// Allocated by the first initialiser of this program, before the standard library's own ones.
std::vector<int>* earlyBlock;
// Priority 101 is the lowest number open to user code, as 0 to 100 are reserved for the
// implementation. The pointer it sets is zero-initialised statically, so no later initialiser
// overwrites it.
__attribute__((constructor(101))) void AllocateBeforeAnyInitialiser() {
    earlyBlock = new std::vector<int>(100, 5);
}

TEST(GlobalAllocatorTest, AllocationBeforeAnyInitialiserWorks) {
    ASSERT_NE(earlyBlock, nullptr);
    EXPECT_EQ(earlyBlock->at(99), 5);
    // The measured block is the element buffer; the vector object itself is a separate heap block.
    EXPECT_EQ(Arena::ChunkSizeOf(earlyBlock->data()), basic::arena::RequestToChunkSize(100 * sizeof(int)));
    delete earlyBlock;
    earlyBlock = nullptr;
    EXPECT_TRUE(HeapIsSound());
}

TEST(GlobalAllocatorTest, OperatorNewIsServedByTheProcessHeap) {
    const auto before = ProcessHeap().LiveCount();
    auto* p = new char[1];
    EXPECT_EQ(ProcessHeap().LiveCount(), before + 1);
    EXPECT_EQ(Arena::ChunkSizeOf(p), 32u);
    EXPECT_TRUE(IsAligned(p, 16));
    delete[] p;
    EXPECT_EQ(ProcessHeap().LiveCount(), before);

    // The containers' out-of-line release is the same operation.
    basic::FreeBlock(::operator new(100));
    EXPECT_EQ(ProcessHeap().LiveCount(), before);

    {
        // The vector object lives on the stack, so only its element buffer adds to the count.
        std::vector<int> numbers(1000, 7);
        EXPECT_EQ(ProcessHeap().LiveCount(), before + 1);
        EXPECT_GE(Arena::UsableSize(numbers.data()), 1000 * sizeof(int));
    }
    EXPECT_EQ(ProcessHeap().LiveCount(), before);
    EXPECT_TRUE(HeapIsSound());
}

// An alignment above the default for operator new makes the compiler pick the std::align_val_t
// overloads for plain new and delete expressions.
struct alignas(64) CacheLine {
    unsigned char bytes[64];
};
struct alignas(4096) Page {
    unsigned char bytes[4096];
};

// One matching pair of allocation and release. The allocation must yield a single block of at
// least 40 bytes, because the test fills that many and expects the count to rise by one. A size or
// alignment given to the release must equal the one requested.
struct FormCase {
    const char* name;
    std::size_t alignment;
    void* (*allocate)();
    void (*release)(void*);
};

const FormCase kForms[] = {
    {"new", 16, [] { return ::operator new(40); }, [](void* p) { ::operator delete(p); }},
    {"new[]", 16, [] { return ::operator new[](40); }, [](void* p) { ::operator delete[](p); }},
    {"sized delete", 16, [] { return ::operator new(40); }, [](void* p) { ::operator delete(p, 40); }},
    {"sized delete[]", 16, [] { return ::operator new[](40); }, [](void* p) { ::operator delete[](p, 40); }},
    {"nothrow", 16, [] { return ::operator new(40, std::nothrow); },
     [](void* p) { ::operator delete(p, std::nothrow); }},
    {"nothrow[]", 16, [] { return ::operator new[](40, std::nothrow); },
     [](void* p) { ::operator delete[](p, std::nothrow); }},
    {"aligned 64", 64, [] { return static_cast<void*>(new CacheLine); },
     [](void* p) { delete static_cast<CacheLine*>(p); }},
    {"aligned 64[]", 64, [] { return static_cast<void*>(new CacheLine[3]); },
     [](void* p) { delete[] static_cast<CacheLine*>(p); }},
    {"aligned 4096", 4096, [] { return static_cast<void*>(new Page); },
     [](void* p) { delete static_cast<Page*>(p); }},
    {"aligned nothrow", 256, [] { return ::operator new (100, std::align_val_t{256}, std::nothrow); },
     [](void* p) { ::operator delete (p, std::align_val_t{256}, std::nothrow); }},
    {"aligned sized", 1024, [] { return ::operator new[](5000, std::align_val_t{1024}); },
     [](void* p) { ::operator delete[](p, 5000, std::align_val_t{1024}); }},
    {"aligned large", 65536, [] { return ::operator new (300000, std::align_val_t{65536}); },
     [](void* p) { ::operator delete (p, std::align_val_t{65536}); }},
};

TEST(GlobalAllocatorTest, EveryFormGoesThroughTheHeap) {
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        // Read after SCOPED_TRACE, whose record may allocate and lives until the end of the
        // iteration.
        const auto before = ProcessHeap().LiveCount();
        void* p = form.allocate();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned(p, form.alignment));
        EXPECT_EQ(ProcessHeap().LiveCount(), before + 1);
        std::memset(p, 0x3C, 40);
        form.release(p);
        EXPECT_EQ(ProcessHeap().LiveCount(), before);
    }
    EXPECT_TRUE(HeapIsSound());
}

// At namespace scope because a new-handler is a plain function pointer, so the lambda installed
// below cannot capture a local.
std::atomic<int> handlerCalls{0};

TEST(GlobalAllocatorTest, ExhaustionThrowsOrGivesNullAfterTheNewHandler) {
    // With a 64-bit size_t this is 2^62 - 1: too big for any address space, yet far enough from
    // the maximum that adding a header or rounding up to 4096 does not wrap round to a small size.
    const std::size_t impossible = ~std::size_t{0} / 4;
    const auto before = ProcessHeap().LiveCount();

    EXPECT_THROW(static_cast<void>(::operator new(impossible)), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(::operator new[](impossible, std::align_val_t{64})), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new (impossible, std::align_val_t{4096}, std::nothrow), nullptr);

    // A new-handler gets its chance to free memory before the failure is final.
    handlerCalls = 0;
    std::set_new_handler([] {
        // operator new retries after each handler call and throws only once no handler is
        // installed. Here attempts one to three fail and call the handler, the third call removes
        // it, and the fourth failure throws. A handler that stayed installed without freeing
        // memory would keep the loop going forever.
        if (++handlerCalls == 3) {
            std::set_new_handler(nullptr);
        }
    });
    EXPECT_THROW(static_cast<void>(::operator new(impossible)), std::bad_alloc);
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(std::get_new_handler(), nullptr);

    EXPECT_EQ(ProcessHeap().LiveCount(), before) << "failed requests are not outstanding";
    EXPECT_TRUE(HeapIsSound());
}

// Standard containers from eight threads at once, with blocks handed between threads, every
// content checked, and the whole heap checked while they run and after.
TEST(GlobalAllocatorTest, EightThreadsWithStandardContainers) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    const auto before = ProcessHeap().LiveCount();

    std::mutex handoverLock;
    std::vector<std::unique_ptr<std::string>> handover;
    // Workers only count mismatches here; the main thread asserts on the total after joining them.
    std::atomic<int> failures{0};
    // Starts at the full thread count, so the checking loop cannot see zero before the workers
    // have begun.
    std::atomic<int> running{kThreads};

    auto work = [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::string> words;
            std::map<int, std::string> byNumber;
            std::unordered_map<std::string, int> byWord;
            std::list<std::shared_ptr<std::vector<int>>> shared;
            for (int i = 0; i < 40; ++i) {
                // The run of x has 0 to 299 characters, so strings vary from short to several
                // hundred bytes; i = 10 in round 5 gives 375 % 300 = 75. As 37 and 300 share no
                // factor, the 40 lengths in a round differ, which keeps the words distinct as keys
                // of byWord.
                std::string word = "w" + std::to_string(id) + "-" + std::to_string(round) + "-" +
                                   std::string(static_cast<std::size_t>((i * 37 + round) % 300), 'x');
                words.push_back(word);
                byNumber[i * 3 + id] = word;
                byWord[word] = i;
                shared.push_back(
                    std::make_shared<std::vector<int>>(static_cast<std::size_t>(i * 10 + 1), id));
            }
            if (round % 10 == 0) {
                // Occasionally something large enough for a mapping of its own.
                std::vector<char> big(300000 + static_cast<std::size_t>(id), static_cast<char>(id));
                if (big[big.size() - 1] != static_cast<char>(id)) {
                    ++failures;
                }
            }
            for (int i = 0; i < 40; ++i) {
                if (byWord[words[static_cast<std::size_t>(i)]] != i ||
                    byNumber[i * 3 + id] != words[static_cast<std::size_t>(i)]) {
                    ++failures;
                }
            }
            for (const auto& v : shared) {
                if (v->front() != id || v->back() != id) {
                    ++failures;
                }
            }
            // Blocks allocated here are released by whichever thread takes them next.
            std::unique_ptr<std::string> taken;
            {
                std::lock_guard guard(handoverLock);
                handover.push_back(std::make_unique<std::string>(words.back()));
                // The queue holds at most 16 strings between turns. The oldest is moved out under
                // the lock but destroyed at the end of the round, after the lock is released.
                if (handover.size() > 16) {
                    taken = std::move(handover.front());
                    handover.erase(handover.begin());
                }
            }
            // Every string handed over starts with "w", so an empty one means its content was
            // damaged.
            if (taken && taken->empty()) {
                ++failures;
            }
        }
        --running;
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back(work, id);
    }
    int checks = 0;
    // Makes at most 20 checks and stops early when the workers finish; the joins below do the
    // actual waiting.
    while (running > 0 && checks < 20) {
        EXPECT_TRUE(HeapIsSound());
        ++checks;
        std::this_thread::yield();
    }
    for (auto& t : threads) {
        t.join();
    }
    threads.clear();
    // clear() keeps the capacity, and both vectors are still in scope when the count is compared,
    // so their buffers have to be given back too. The handover queue also still owns its last 16
    // strings until it is cleared, which needs no lock once the threads are joined.
    threads.shrink_to_fit();
    handover.clear();
    handover.shrink_to_fit();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ProcessHeap().LiveCount(), before);
    EXPECT_TRUE(HeapIsSound());
}

} // namespace
