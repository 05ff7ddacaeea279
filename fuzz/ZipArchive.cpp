// A zip archive held in memory, as the launcher holds its page archive: every entry is read whole, as a
// raw range and as a packed file, and what comes out is bounded by what went in.
#include "io/ZipArchive.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

// Deflate cannot expand a byte into more than about 1032; nothing honest comes out larger.
constexpr std::uint64_t kMostExpansion = 1032;

std::uint64_t Drain(IFileReader* reader, std::uint64_t limit) {
    std::uint64_t total = 0;
    std::uint8_t buffer[4096];
    while (reader->CanRead()) {
        const std::size_t n = reader->Read(buffer, sizeof buffer);
        if (n == 0)
            break;
        total += n;
        FUZZ_CHECK(total <= limit);
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const nstl::vector<std::uint8_t> block(data, data + size);
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive("fuzz.pak", &block));
    const std::uint64_t limit = kMostExpansion * size + 64;
    for (int i = 0; i < archive->GetEntryCount(); ++i) {
        nstl::string name;
        archive->GetEntryName(i, &name);
        (void)archive->GetEntryDosTime(i);
        (void)archive->GetExternalAttributes(i);
        if (Strong<CDataStream> whole = archive->ReadEntry(i))
            FUZZ_CHECK(whole->GetSize() <= limit);
        if (Strong<IRawFileReader> raw = archive->OpenRawReader(i, true))
            Drain(raw.Get(), size);
        Strong<MappedStream> holder;
        if (Strong<IFileReader> packed = archive->OpenReader(i, holder))
            Drain(packed.Get(), limit);
    }
    (void)archive->GetRevision();
    // Indexes outside the table answer nothing, whatever the archive holds.
    nstl::string none;
    archive->GetEntryName(archive->GetEntryCount(), &none);
    FUZZ_CHECK(none.empty());
    FUZZ_CHECK(!archive->ReadEntry(-1));
    return 0;
}
