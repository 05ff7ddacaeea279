// Mounting a large archive (the directory walks and the index), and reading deflated entries through
// the archive against zlib inflating the same bytes in one call.

#include "../tests/io/ZipWriter.h"
#include "basic/StrProc.h"
#include "io/WinVFS.h"
#include "io/ZipArchive.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// One archive file per size, written once and removed at exit.
class BenchArchive {
public:
    BenchArchive(int entries, std::size_t entrySize) {
        char folder[64];
        // The process id keeps concurrent runs apart. Archives of one process share the folder and
        // differ by file name, such as a16x4096.pak.
        std::snprintf(folder, sizeof folder, "zipbench-%d", static_cast<int>(getpid()));
        folder_ = std::filesystem::temp_directory_path() / folder;
        std::filesystem::create_directories(folder_);
        char file[64];
        std::snprintf(file, sizeof file, "a%dx%zu.pak", entries, entrySize);
        path_ = (folder_ / file).string();
        zip_testing::Archive archive;
        for (int i = 0; i < entries; ++i) {
            std::string data;
            // Whole lines are added until the size is reached, then the excess is cut. For entry 0
            // and 64 bytes the length goes 21, 43, 65 and is trimmed to 64.
            while (data.size() < entrySize)
                data += "entry " + std::to_string(i) + " holds line " + std::to_string(data.size()) + "\n";
            data.resize(entrySize);
            // Spreads the entries over 100 folders: entry 12345 becomes data/f45/e12345.txt.
            archive.entries.push_back(zip_testing::Entry{.name = "data/f" + std::to_string(i % 100) + "/e" +
                                                                 std::to_string(i) + ".txt",
                                                         .data = data});
            // Entry 0 is the one ReadEntryDeflated reads, so keeping its data and deflated form
            // lets ZlibInflateOneCall work on the same content.
            if (i == 0) {
                sample_ = data;
                packed_ = zip_testing::Deflate(data, false);
            }
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a benchmark opens it.
        std::ofstream(path_, std::ios::binary) << zip_testing::Build(archive);
    }
    // The folder is shared, so the first archive destroyed takes the others' files along;
    // remove_all accepts a folder that is already gone. Archives must therefore live as long as
    // any of them is in use.
    ~BenchArchive() { std::filesystem::remove_all(folder_); }

    const std::string& Path() const { return path_; }
    const std::string& Sample() const { return sample_; }
    const std::string& Packed() const { return packed_; }

private:
    std::filesystem::path folder_;
    std::string path_;
    std::string sample_;
    std::string packed_;
};

const BenchArchive& Large() {
    static BenchArchive archive(100000, 64);
    return archive;
}

// The first call builds all three archives, whichever size is asked for.
const BenchArchive& Sized(std::size_t size) {
    static BenchArchive small(16, 4096);
    static BenchArchive medium(16, 262144);
    static BenchArchive large(4, 4194304);
    return size <= 4096 ? small : size <= 262144 ? medium : large;
}

void OpenArchive100k(benchmark::State& state) {
    const std::string& path = Large().Path();
    for (auto _ : state) {
        Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(path.c_str()));
        benchmark::DoNotOptimize(archive->GetEntryCount());
    }
    // Must match the entry count given in Large(), or the reported rate is wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void MountArchive100k(benchmark::State& state) {
    const nstl::wstring path = StrProc::ToWide(nstl::string(Large().Path().c_str()));
    const std::string root = std::filesystem::path(Large().Path()).parent_path().string() + "/";
    for (auto _ : state) {
        // A new file system for each pass, so AddArchive does not meet the mount of the pass
        // before.
        Strong<NVFS::CWinVFS> vfs = NVFS::CreateWinVFS(root.c_str(), "", {});
        benchmark::DoNotOptimize(vfs->AddArchive(path, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void ReadEntryDeflated(benchmark::State& state) {
    const BenchArchive& source = Sized(std::size_t(state.range(0)));
    // Opened outside the loop: only reading the entry is timed.
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(source.Path().c_str()));
    for (auto _ : state) {
        Strong<CDataStream> data = archive->ReadEntry(0);
        benchmark::DoNotOptimize(data->Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void ZlibInflateOneCall(benchmark::State& state) {
    const BenchArchive& source = Sized(std::size_t(state.range(0)));
    const std::string& packed = source.Packed();
    // Exactly the inflated size, which lets a single inflate call with Z_FINISH reach the end of
    // the data.
    std::string out(source.Sample().size(), '\0');
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw deflate data, with no zlib header or checksum, as zip
        // entries hold it.
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = uInt(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(OpenArchive100k)->Unit(benchmark::kMillisecond);
BENCHMARK(MountArchive100k)->Unit(benchmark::kMillisecond);
// These sizes must equal the entry sizes in Sized(), because the byte rate is computed from the
// argument.
BENCHMARK(ReadEntryDeflated)->Arg(4096)->Arg(262144)->Arg(4194304);
BENCHMARK(ZlibInflateOneCall)->Arg(4096)->Arg(262144)->Arg(4194304);
