// The process heap against the C library's malloc: bursts of small blocks released in scrambled
// order, from one thread and from eight at once. The heap here is a private one over system memory,
// with its lock, exactly as the global operators use it.

#include "basic/ArenaHeap.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constinit basic::SystemArenaMemory memory;
constinit basic::ArenaHeap heap{memory};

constexpr int kBurst = 1000;

struct Pattern {
    std::vector<std::size_t> sizes;
    std::vector<int> releaseOrder;
};

Pattern MakePattern(unsigned seed, std::size_t maxSize) {
    std::mt19937 random(seed);
    Pattern pattern;
    for (int i = 0; i < kBurst; ++i) {
        pattern.sizes.push_back(8 + random() % maxSize);
        pattern.releaseOrder.push_back(i);
    }
    std::shuffle(pattern.releaseOrder.begin(), pattern.releaseOrder.end(), random);
    return pattern;
}

template <typename Allocate, typename Release>
void RunBursts(benchmark::State& state, Allocate allocate, Release release) {
    const Pattern pattern = MakePattern(42 + static_cast<unsigned>(state.thread_index()),
                                        static_cast<std::size_t>(state.range(0)));
    std::vector<void*> blocks(kBurst);
    // A long-lived block, as a running program always has: otherwise the heap would give all its
    // memory back at the end of every burst, and this would time the system's page faults.
    void* pinned = allocate(64);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            blocks[static_cast<std::size_t>(i)] = allocate(pattern.sizes[static_cast<std::size_t>(i)]);
            *static_cast<char*>(blocks[static_cast<std::size_t>(i)]) = 1;
        }
        for (int i : pattern.releaseOrder) {
            release(blocks[static_cast<std::size_t>(i)]);
        }
        benchmark::ClobberMemory();
    }
    release(pinned);
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_HeapBursts(benchmark::State& state) {
    RunBursts(
        state, [](std::size_t size) { return heap.Allocate(size); }, [](void* p) { heap.Release(p); });
}

void BM_MallocBursts(benchmark::State& state) {
    RunBursts(
        state, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

// Small blocks (up to 256 bytes) and mixed blocks (up to 2 KiB), from one thread and from eight.
// Bursts stay below the 2 MiB trim threshold: a burst beyond it would be given back and faulted in
// again every time, which measures the kernel rather than the heap.
BENCHMARK(BM_HeapBursts)->Arg(256)->Arg(2048)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MallocBursts)->Arg(256)->Arg(2048)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeapBursts)->Arg(256)->Threads(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MallocBursts)->Arg(256)->Threads(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
