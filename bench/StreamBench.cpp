// Inflating through the stream reader against zlib in one call, and the memory stream's growth rule
// (doubling, then 1 MiB steps) against a buffer that always doubles.

#include "io/CompressedFiles.h"
#include "io/MemoryStream.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kPlainSize = 16 * 1048576;
constexpr std::size_t kChunk = 65536;

// The text is built on the first call and kept for the life of the program; later calls return the
// same string. The fixed starting state makes it identical in each run, so the compressed size and
// the work of inflating do not vary with the input.
const std::string& Plain() {
    static const std::string text = [] {
        static const char* const words[] = {"launcher ", "patch ",    "torrent ",
                                            "version ",  "archive\n", "0x1F "};
        std::string out;
        out.reserve(kPlainSize);
        std::uint32_t state = 12345;
        while (out.size() < kPlainSize) {
            // The unsigned arithmetic wraps at 32 bits by design. The word is chosen from the
            // upper half because the low bits of such a generator repeat after short periods. The
            // first step turns 12345 into 3554416254; shifted by 16 that is 54236, and its
            // remainder by 6 is 2, which picks "torrent ".
            state = state * 1103515245u + 12345u;
            out += words[(state >> 16) % 6];
        }
        // The last word can run past the target, so the text is cut to the exact size that the
        // inflating benchmarks check against.
        out.resize(kPlainSize);
        return out;
    }();
    return text;
}

const std::string& Packed() {
    static const std::string packed = [] {
        // The length goes in as the room available, the worst case for this input size, and comes
        // back as the number of bytes written, to which the string is then cut.
        uLongf length = compressBound(kPlainSize);
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(Plain().data()), kPlainSize, Z_DEFAULT_COMPRESSION);
        out.resize(length);
        return out;
    }();
    return packed;
}

void ZipReaderInflate(benchmark::State& state) {
    Strong<CMemoryStream> source(new CMemoryStream);
    source->Write(Packed().data(), Packed().size());
    std::vector<char> out(kPlainSize);
    for (auto _ : state) {
        Strong<IFileReader> reader = CreateZipMemoryReader(Strong<CDataStream>(source.Get()));
        std::size_t total = 0;
        // The request shrinks to the room left, so a read is never asked to go past the end of the
        // buffer. The loop ends when a read returns 0; with full reads, 256 chunks of 64 KiB fill
        // the 16 MiB.
        while (std::size_t got = reader->Read(out.data() + total, std::min(kChunk, kPlainSize - total)))
            total += got;
        // A stream that ends early would look fast, so a short total is reported as an error.
        if (total != kPlainSize)
            state.SkipWithError("short inflate");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(ZipReaderInflate)->Unit(benchmark::kMillisecond);

void ZlibUncompressInOneCall(benchmark::State& state) {
    std::vector<char> out(kPlainSize);
    for (auto _ : state) {
        // The length must be set anew in each pass, since uncompress takes it as the buffer's
        // capacity and overwrites it with the size produced.
        uLongf length = kPlainSize;
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                       reinterpret_cast<const Bytef*>(Packed().data()), Packed().size()) != Z_OK ||
            length != kPlainSize)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainSize));
}
BENCHMARK(ZlibUncompressInOneCall)->Unit(benchmark::kMillisecond);

// Growth is measured to the size given in MiB (256 is the figure of interest). One iteration each: at
// 256 MiB the stream's fixed 1 MiB steps copy some 32 GiB, which takes minutes.
void MemoryStreamGrowth(benchmark::State& state) {
    const std::size_t kGrowTarget = static_cast<std::size_t>(state.range(0)) * 1048576;
    const std::vector<char> chunk(kChunk, 'x');
    for (auto _ : state) {
        Strong<CMemoryStream> stream(new CMemoryStream);
        // Writing in 64 KiB pieces makes the stream grow step by step: a target of 16 MiB takes
        // 256 writes.
        for (std::size_t written = 0; written < kGrowTarget; written += kChunk)
            stream->Write(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(stream->Data());
        state.counters["capacity_MiB"] = static_cast<double>(stream->GetCapacity()) / 1048576.0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGrowTarget));
}
BENCHMARK(MemoryStreamGrowth)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// The plain alternative: start small, double whenever full, copy the old bytes over.
void DoublingBufferGrowth(benchmark::State& state) {
    const std::size_t kGrowTarget = static_cast<std::size_t>(state.range(0)) * 1048576;
    const std::vector<char> chunk(kChunk, 'x');
    for (auto _ : state) {
        std::size_t capacity = 32;
        std::size_t size = 0;
        // The bytes are left uninitialised here and at each growth, so no time goes into clearing
        // memory that is overwritten anyway.
        auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
        for (std::size_t written = 0; written < kGrowTarget; written += kChunk) {
            // The first chunk doubles the capacity from 32 to 65536 in eleven steps; after that
            // one doubling is enough each time. For 16 MiB the last growth is from 8 to 16 MiB,
            // and all the copies together move just under 16 MiB.
            if (size + kChunk > capacity) {
                std::size_t grown = capacity;
                while (grown < size + kChunk)
                    grown *= 2;
                auto fresh = std::make_unique_for_overwrite<char[]>(grown);
                // The old bytes must be copied before the move assignment, which frees the old
                // block. Only the filled part is copied.
                std::memcpy(fresh.get(), buffer.get(), size);
                buffer = std::move(fresh);
                capacity = grown;
            }
            std::memcpy(buffer.get() + size, chunk.data(), kChunk);
            size += kChunk;
        }
        benchmark::DoNotOptimize(buffer.get());
        state.counters["capacity_MiB"] = static_cast<double>(capacity) / 1048576.0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGrowTarget));
}
BENCHMARK(DoublingBufferGrowth)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
