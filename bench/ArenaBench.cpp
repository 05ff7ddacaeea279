// The process heap against the C library's malloc: bursts of small blocks released in scrambled
// order, from one thread and from eight at once. The heap here is a private one over system memory,
// with its lock and its thread caches, exactly as the global operators use it. Prints the median time
// of a burst, heap / malloc, for each case; the eight-thread ratio last.

#include "basic/ArenaHeap.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constinit basic::SystemArenaMemory memory;
constinit basic::ArenaHeap heap{memory, basic::ArenaHeap::ThreadCaches::On};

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

// Keeps the median time of each case while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name + "/" + run.run_name.args + run.run_name.threads] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Heap / malloc per burst, case by case: at most 1 means the heap is as fast.
    const char* const cases[] = {"Bursts/2048", "Bursts/256", "Bursts/256threads:8"};
    for (const char* name : cases) {
        const auto ours = reporter.medians.find(std::string("BM_Heap") + name);
        const auto theirs = reporter.medians.find(std::string("BM_Malloc") + name);
        if (ours != reporter.medians.end() && theirs != reporter.medians.end() && theirs->second > 0)
            std::printf("Heap_vs_malloc_%s: ratio %.2f\n", name, ours->second / theirs->second);
    }
    return 0;
}
