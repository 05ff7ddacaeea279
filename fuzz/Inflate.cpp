// The inflating readers over bytes in memory, in both forms the program reads (a zlib stream, as the
// file creator's packed files hold, and raw deflate, as zip entries hold). What a reader delivers must be
// exactly what zlib itself inflates from the same bytes, in pieces of any size, and never more.
#include "FuzzSupport.h"
#include "io/CompressedFiles.h"
#include "io/MemoryStream.h"
#include "io/ZipReader.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kMostExpansion = 1032;

// zlib's own inflate of the whole input, stopped at `limit` bytes.
std::vector<std::uint8_t> Reference(const std::uint8_t* data, std::size_t size, bool raw, std::size_t limit) {
    std::vector<std::uint8_t> out;
    z_stream zip{};
    if (inflateInit2(&zip, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
        return out;
    zip.next_in = const_cast<Bytef*>(data);
    zip.avail_in = static_cast<uInt>(size);
    std::uint8_t buffer[4096];
    for (;;) {
        zip.next_out = buffer;
        zip.avail_out = sizeof buffer;
        const int result = inflate(&zip, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zip.avail_out));
        if (result != Z_OK || out.size() > limit)
            break;
    }
    inflateEnd(&zip);
    return out;
}

void Check(IFileReader* reader, const std::uint8_t* data, std::size_t size, bool raw, std::size_t piece) {
    const std::size_t limit = kMostExpansion * size + 64;
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buffer(piece);
    while (reader->CanRead()) {
        const std::size_t n = reader->Read(buffer.data(), buffer.size());
        FUZZ_CHECK(n <= buffer.size());
        if (n == 0)
            break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        FUZZ_CHECK(got.size() <= limit);
    }
    // Once a reader has stopped, it stays stopped.
    FUZZ_CHECK(reader->Read(buffer.data(), buffer.size()) == 0);
    const std::vector<std::uint8_t> expected = Reference(data, size, raw, limit);
    // Damage found late may cut the delivery short, but what came out is what the stream holds.
    FUZZ_CHECK(got.size() <= expected.size());
    FUZZ_CHECK(std::equal(got.begin(), got.end(), expected.begin()));
}

Strong<CDataStream> Hold(const std::uint8_t* data, std::size_t size) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (size != 0)
        stream->Write(data, size);
    stream->Seek(0);
    return Strong<CDataStream>(stream.Get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    if (size == 0)
        return 0;
    // The first byte chooses the size of the reads, so short and long reads both meet every stream.
    const std::size_t piece = 1 + data[0] * 37u;
    ++data;
    --size;
    Strong<IFileReader> zlibReader = CreateZipMemoryReader(Hold(data, size));
    Check(zlibReader.Get(), data, size, false, piece);
    Strong<IFileReader> rawReader(
        new ZipReader<ZipMemoryStream>(ZipMemoryStream(Hold(data, size)), size, true));
    Check(rawReader.Get(), data, size, true, piece);
    return 0;
}
