// Our containers against the standard ones on the operations the launcher leans on: appending to a
// vector and looking names up in a hash map keyed by wide strings.

#include "nstl/HashMap.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <benchmark/benchmark.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The vector is created empty in each pass and nothing is reserved, so the time covers the growth
// steps and the release of the memory as well as the appends. Both instantiations run this same
// body, so V needs only push_back of an int and data().
template <class V>
void PushBack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        V v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(PushBack<nstl::vector<int>>)->Name("PushBack/nstl::vector")->Arg(1000)->Arg(100000);
BENCHMARK(PushBack<std::vector<int>>)->Name("PushBack/std::vector")->Arg(1000)->Arg(100000);

// The flag is tested once per pass, not per element, so it adds next to nothing to the time. Each
// append copies the same 21-character text, which is too long for the inline buffer of the usual
// std::u16string implementations, so the standard side pays for an allocation with each copy.
void PushBackStrings(benchmark::State& state, bool own) {
    const int n = static_cast<int>(state.range(0));
    const nstl::wstring ownText(u"Profiles/Launcher.cfg");
    const std::u16string stdText(u"Profiles/Launcher.cfg");
    for (auto _ : state) {
        if (own) {
            nstl::vector<nstl::wstring> v;
            for (int i = 0; i < n; ++i)
                v.push_back(ownText);
            benchmark::DoNotOptimize(v.data());
        } else {
            std::vector<std::u16string> v;
            for (int i = 0; i < n; ++i)
                v.push_back(stdText);
            benchmark::DoNotOptimize(v.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK_CAPTURE(PushBackStrings, nstl, true)->Arg(1000);
BENCHMARK_CAPTURE(PushBackStrings, std, false)->Arg(1000);

// File-name-like keys, as the file lists of a game version hold them.
std::vector<std::u16string> Keys(int n) {
    // The keys are distinct because each index gives its own number: index 3 yields
    // data/Packs/23757.pak. The product is computed as int, which holds up to index 271181; the
    // largest count used here, 100000, stays below that.
    std::vector<std::u16string> keys;
    for (int i = 0; i < n; ++i) {
        std::u16string k = u"data/Packs/";
        for (const char c : std::to_string(i * 7919))
            k.push_back(static_cast<char16_t>(c));
        k += u".pak";
        keys.push_back(k);
    }
    return keys;
}

// The map and the nstl copies of the keys are built before the loop, so only the lookups are
// timed. Each key searched for was inserted, which is why the result of Find is dereferenced
// without a test; a key missing from the map would break that.
void LookupOwn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Keys(n);
    nstl::vector<nstl::wstring> keys;
    nstl::hash_map<nstl::wstring, int> map;
    for (int i = 0; i < n; ++i) {
        keys.push_back(nstl::wstring(source[i].data(), source[i].size()));
        map.Insert(keys.back(), i);
    }
    // The sum keeps the lookups from being optimised away. It is 64 bits wide because one pass
    // over 100000 keys already adds 4999950000, more than 32 bits hold.
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const auto& k : keys)
            sum += map.Find(k)->value;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(LookupOwn)->Name("Lookup/nstl::hash_map")->Arg(1000)->Arg(100000);

// Mirrors LookupOwn with the same keys in the same order, so the two rates can be compared. Here
// too each key is present, and the iterator from find is used without comparing it to end().
void LookupStd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto keys = Keys(n);
    std::unordered_map<std::u16string, int> map;
    for (int i = 0; i < n; ++i)
        map.emplace(keys[i], i);
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const auto& k : keys)
            sum += map.find(k)->second;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(LookupStd)->Name("Lookup/std::unordered_map")->Arg(1000)->Arg(100000);

// The keys are converted up front, so the text conversion is not counted. The map starts empty in
// each pass and is destroyed at its end, so growth and teardown are part of the measured time.
void InsertOwn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Keys(n);
    nstl::vector<nstl::wstring> keys;
    for (const auto& s : source)
        keys.push_back(nstl::wstring(s.data(), s.size()));
    for (auto _ : state) {
        nstl::hash_map<nstl::wstring, int> map;
        for (int i = 0; i < n; ++i)
            map.Insert(keys[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(InsertOwn)->Name("Insert/nstl::hash_map")->Arg(1000)->Arg(100000);

// No reserve is called, which keeps the conditions equal to InsertOwn. The keys are passed as
// lvalues, so each emplace copies the string into the map and the source list stays intact for the
// next pass.
void InsertStd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto keys = Keys(n);
    for (auto _ : state) {
        std::unordered_map<std::u16string, int> map;
        for (int i = 0; i < n; ++i)
            map.emplace(keys[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(InsertStd)->Name("Insert/std::unordered_map")->Arg(1000)->Arg(100000);

} // namespace
