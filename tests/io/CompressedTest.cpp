/*
 * Tests reading and writing of compressed and raw data, in files, inside larger files and in
 * memory. The test data comes from generators with known bytes; zlib itself, through Deflate and
 * Inflate, stands opposite the readers and the packer, so that an error made alike in both cannot
 * hide. Archives hand out readers over a byte range and share a mapped window through the caller's
 * MappedStream cache. Readers signal their end and their failure alike with a read of 0, so the
 * tests of damage also ask CanRead.
 */
#include "io/BinaryArchive.h"
#include "io/CompressedFiles.h"
#include "io/FileWriter.h"
#include "io/MemoryStream.h"
#include "io/RawReader.h"
#include "io/ZipPacker.h"
#include "io/ZipReader.h"
#include "support/FileSizeLimit.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using testing_support::TempDir;

// The bytes of i * 17 alone repeat every 256; the i / 4093 term moves them on, so data read from
// 64 KiB too far or too near does not match by chance.
std::string Pattern(std::size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 17 + i / 4093);
    return bytes;
}

// Bytes that do not compress.
std::string Noise(std::size_t size) {
    std::string bytes(size, '\0');
    // Xorshift from a fixed non-zero state: the same bytes on each run, and never stuck, since
    // only a state of 0 stays 0.
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Text that compresses well but not to nothing.
std::string Compressible(std::size_t size) {
    static const char* const words[] = {"launcher ", "patch ", "torrent ", "version ", "archive\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += words[(i * 7 + i / 3) % 5];
    text.resize(size);
    return text;
}

// Negative window bits make zlib write bare deflate data, without the zlib header and the Adler-32
// trailer. A reader has to be told which of the two it gets.
std::string Deflate(const std::string& data, bool raw, int level = Z_DEFAULT_COMPRESSION) {
    z_stream zip{};
    EXPECT_EQ(deflateInit2(&zip, level, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&zip, data.size()), '\0');
    zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zip.avail_in = static_cast<uInt>(data.size());
    zip.next_out = reinterpret_cast<Bytef*>(out.data());
    zip.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zip, Z_FINISH), Z_STREAM_END);
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return out;
}

std::string Inflate(const std::string& data) {
    std::string out(1 << 20, '\0');
    uLongf length = out.size();
    while (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                      reinterpret_cast<const Bytef*>(data.data()), data.size()) == Z_BUF_ERROR) {
        // uncompress takes length as the room and overwrites it with what it produced, so it is
        // set anew for each try. The start is 1 MiB: the 1398101 bytes of the largest packer test
        // need one doubling.
        out.resize(out.size() * 2);
        length = out.size();
    }
    out.resize(length);
    return out;
}

// Reads until a read returns 0, in steps of `step` bytes.
std::string Drain(IFileReader& reader, std::size_t step) {
    std::string out;
    std::string buffer(step, '\0');
    for (;;) {
        // A short read is not the end; only 0 is. The step must be above 0, or there is no room to
        // read into.
        const std::size_t got = reader.Read(buffer.data(), buffer.size());
        if (got == 0)
            return out;
        out.append(buffer.data(), got);
    }
}

Strong<WinHandle> OpenHandle(const std::filesystem::path& path) {
    return Strong<WinHandle>(new WinHandle(WinHandle::OpenForReading(path.c_str())));
}

// --- Sliding window and raw ranges -----------------------------------------------------------------

TEST(BinaryArchive, RawRangeMapsTheWindowAroundItsStart) {
    TempDir dir;
    const std::string bytes = Pattern(3 * 1048576);
    const auto path = dir.write("big.pak", bytes);
    Strong<IBinaryArchive> archive = CreateBinaryArchive(OpenHandle(path));
    Strong<MappedStream> cache;
    Strong<IRawFileReader> reader = archive->OpenRawReader(1048000, 100000, cache);
    ASSERT_TRUE(cache);
    std::string first(2048, '\0');
    ASSERT_EQ(reader->Read(first.data(), first.size()), 2048u);
    EXPECT_EQ(first, bytes.substr(1048000, 2048));
    // The window starts at the 64 KiB boundary below the offset and is 1 MiB long: 1048000 / 65536
    // is 15 and a rest, 15 * 65536 = 983040, and 983040 + 1048576 = 2031616.
    EXPECT_EQ(cache->GetWindowStart(), 983040u);
    EXPECT_EQ(cache->GetWindowEnd(), 2031616u);
    // The rest of the range crosses the window's end: the window moves on, the bytes stay right.
    std::string rest(100000 - 2048, '\0');
    ASSERT_EQ(reader->Read(rest.data(), rest.size()), rest.size());
    EXPECT_EQ(rest, bytes.substr(1048000 + 2048, rest.size()));
}

TEST(BinaryArchive, MapAtGivesTheByteAndHowMuchFollowsIt) {
    TempDir dir;
    const std::string bytes = Pattern(100000);
    const auto path = dir.write("a.pak", bytes);
    Strong<IBinaryArchive> archive = CreateBinaryArchive(OpenHandle(path));
    Strong<MappedStream> cache;
    std::size_t available = 0;
    // The file is smaller than a window, so what follows is the rest of the file: 100000 - 99000 =
    // 1000. An offset equal to the size is already outside and gives null and 0.
    const std::uint8_t* at = archive->MapAt(cache, 99000, &available);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(available, 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 1000), bytes.substr(99000));
    EXPECT_EQ(archive->MapAt(cache, 100000, &available), nullptr);
    EXPECT_EQ(available, 0u);

    // A cache of another file is replaced, not read from.
    const auto otherPath = dir.write("b.pak", Pattern(500, 99));
    Strong<IBinaryArchive> other = CreateBinaryArchive(OpenHandle(otherPath));
    MappedStream* before = cache.Get();
    // The cache still holds the window of a.pak. Byte 10 tells the files apart: 99 + 170 wraps to
    // 13 in b.pak, while a.pak has 7 + 170 = 177 there.
    at = other->MapAt(cache, 10, &available);
    EXPECT_NE(cache.Get(), before);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(*at, static_cast<std::uint8_t>(Pattern(500, 99)[10]));
}

struct RawCase {
    const char* name;
    std::uint64_t base;
    std::uint64_t size;
    std::uint64_t seek; // applied before reading when below size
    std::size_t request;
    std::size_t returned;
};

class RawReaderRead : public testing::TestWithParam<RawCase> {};

TEST_P(RawReaderRead, StaysInsideItsRangeAndTheFile) {
    const RawCase& raw = GetParam();
    TempDir dir;
    const std::string bytes = Pattern(10000);
    const auto path = dir.write("r.bin", bytes);
    Strong<IBinaryArchive> archive = CreateBinaryArchive(OpenHandle(path));
    Strong<MappedStream> cache;
    Strong<IRawFileReader> reader = archive->OpenRawReader(raw.base, raw.size, cache);
    // A seek to the size or beyond leaves the position alone, which is why the expected start
    // below falls back to the range's base: with size 300, seeks to 300 and to 1000 both read from
    // the range's start.
    reader->Seek(raw.seek);
    std::string out(raw.request, '\0');
    ASSERT_EQ(reader->Read(out.data(), out.size()), raw.returned);
    const std::uint64_t from = raw.base + (raw.seek < raw.size ? raw.seek : 0);
    if (raw.returned != 0) {
        EXPECT_EQ(out.substr(0, raw.returned), bytes.substr(from, raw.returned));
    }
    EXPECT_EQ(reader->GetSize(), raw.size);
}

// The expected count is the least of the request, the range left and the file left.
// ThreeThousandLeft: the seek to 2000 leaves 5000 - 2000 = 3000 of the range, though 5000 were
// asked for and the file goes on to 10000.
INSTANTIATE_TEST_SUITE_P(Cases, RawReaderRead,
                         testing::Values(RawCase{"Whole", 0, 10000, 0, 10000, 10000},
                                         RawCase{"ThreeThousandLeft", 2000, 5000, 2000, 5000, 3000},
                                         RawCase{"SeekToSizeIgnored", 100, 300, 300, 50, 50},
                                         RawCase{"SeekPastSizeIgnored", 100, 300, 1000, 400, 300},
                                         RawCase{"RangePastTheFileEnd", 9000, 5000, 0, 5000, 1000},
                                         RawCase{"RangeBeyondTheFile", 20000, 10, 0, 10, 0}),
                         [](const testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST(RawReader, MissingFileReadsNothing) {
    TempDir dir;
    // The factory gives a reader even when there is no file; only CanRead and the empty read tell.
    Strong<IRawFileReader> reader = CreateRawFileReader((dir / "missing").c_str());
    EXPECT_FALSE(reader->CanRead());
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 0u);
}

TEST(RawReader, WholeFileByWidePathWithBackslashes) {
    TempDir dir;
    const std::string bytes = Pattern(7000);
    dir.write("w/raw.bin", bytes);
    const std::u16string wide = dir.path().u16string() + u"\\w\\raw.bin";
    Strong<IRawFileReader> reader = CreateRawFileReader(wide.c_str());
    EXPECT_EQ(reader->GetSize(), 7000u);
    EXPECT_EQ(Drain(*reader, 999), bytes);
}

TEST(RawReader, MemoryBlockReadsLikeTheSameBytesInAFile) {
    const std::string bytes = Pattern(200000);
    MemoryBlock block{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()};
    Strong<IBinaryArchive> archive = CreateBinaryArchive(Strong<WinHandle>(new WinHandle(block)));
    Strong<MappedStream> cache;
    Strong<IRawFileReader> reader = archive->OpenRawReader(65000, 135000, cache);
    EXPECT_EQ(Drain(*reader, 3000), bytes.substr(65000));
    const std::string packed = Deflate(bytes.substr(0, 5000), true);
    std::string withPacked = bytes.substr(0, 100) + packed;
    MemoryBlock packedBlock{reinterpret_cast<const std::uint8_t*>(withPacked.data()),
                            reinterpret_cast<const std::uint8_t*>(withPacked.data()) + withPacked.size()};
    Strong<IBinaryArchive> packedArchive = CreateBinaryArchive(Strong<WinHandle>(new WinHandle(packedBlock)));
    Strong<MappedStream> packedCache;
    Strong<IFileReader> zip = packedArchive->OpenZipReader(100, packed.size(), true, packedCache);
    EXPECT_EQ(Drain(*zip, 4096), bytes.substr(0, 5000));
}

TEST(RawReader, FileCutUnderTheWindowFailsTheReader) {
    TempDir dir;
    const auto path = dir.write("cut.bin", Pattern(6 * 4096));
    Strong<IRawFileReader> reader = CreateRawFileReader(path.c_str());
    ASSERT_TRUE(reader->CanRead());
    // The file shrinks from six 4096-byte pieces to one after the reader was opened. Touching a
    // mapped page past a file's new end raises SIGBUS, so the read has to survive that; it reports
    // 0 bytes, not the 4096 still there, and the reader counts as failed.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    std::string out(6 * 4096, '\0');
    EXPECT_EQ(reader->Read(out.data(), out.size()), 0u);
    EXPECT_FALSE(reader->CanRead());
}

// --- Inflating readers -----------------------------------------------------------------------------

struct InflateCase {
    const char* name;
    std::size_t size;
    std::size_t step; // read size
};

class ZipReaderInflate : public testing::TestWithParam<InflateCase> {};

TEST_P(ZipReaderInflate, DeliversEveryByteThenNothing) {
    const InflateCase& inflate = GetParam();
    const std::string plain = Compressible(inflate.size);
    TempDir dir;
    const auto zlibPath = dir.write("zlib.bin", Deflate(plain, false));
    Strong<IFileReader> fromFile = CreateZipFileReader(zlibPath.c_str());
    EXPECT_TRUE(fromFile->CanRead());
    EXPECT_EQ(Drain(*fromFile, inflate.step), plain);
    char byte = 0;
    EXPECT_EQ(fromFile->Read(&byte, 1), 0u);

    // The same as raw deflate inside a larger file, and as zlib data in memory.
    const std::string raw = Deflate(plain, true);
    // Bytes before and behind the packed range show that the reader starts at 333 and is not
    // misled by its neighbours.
    const auto archivePath = dir.write("archive.bin", Pattern(333) + raw + Pattern(4000));
    Strong<IBinaryArchive> archive = CreateBinaryArchive(OpenHandle(archivePath));
    Strong<MappedStream> cache;
    Strong<IFileReader> fromRange = archive->OpenZipReader(333, raw.size(), true, cache);
    EXPECT_EQ(Drain(*fromRange, inflate.step), plain);

    Strong<CMemoryStream> memory(new CMemoryStream);
    const std::string zlib = Deflate(plain, false);
    ASSERT_TRUE(memory->Write(zlib.data(), zlib.size()));
    Strong<IFileReader> fromMemory = CreateZipMemoryReader(Strong<CDataStream>(memory.Get()));
    EXPECT_EQ(Drain(*fromMemory, inflate.step), plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipReaderInflate,
                         testing::Values(InflateCase{"Empty", 0, 100}, InflateCase{"OneByte", 1, 1},
                                         InflateCase{"HundredThousandInSmallSteps", 100000, 333},
                                         InflateCase{"HundredThousandAtOnce", 100000, 200000},
                                         InflateCase{"TwoMebibytesInOutputSizedSteps", 2 * 1048576, 2048}),
                         [](const testing::TestParamInfo<InflateCase>& info) { return info.param.name; });

TEST(ZipReader, HighlyCompressedDataComesOutWhole) {
    // A few dozen compressed bytes that inflate to 100000.
    const std::string plain(100000, 'z');
    const std::string packed = Deflate(plain, false, Z_BEST_COMPRESSION);
    // The bound makes sure that the whole input is tiny: zlib can take it in at once while most of
    // the output is still to come, and running out of input must not end the reads.
    ASSERT_LT(packed.size(), 200u);
    Strong<CMemoryStream> memory(new CMemoryStream);
    ASSERT_TRUE(memory->Write(packed.data(), packed.size()));
    Strong<IFileReader> reader = CreateZipMemoryReader(Strong<CDataStream>(memory.Get()));
    EXPECT_EQ(Drain(*reader, 4096), plain);
}

TEST(ZipReader, RunOfEmptyBlocksIsNotMistakenForTheEnd) {
    // A zlib stream whose first compressed steps hold only empty stored blocks: inflating them gives
    // nothing, yet the data goes on.
    const std::string text = "beforeafter";
    std::string packed = "\x78\x01";
    // A stored block is a header byte, a 16-bit length and its complement, low byte first: 00,
    // 0000, FFFF is an empty one that is not the last. The explicit 5 is needed because the
    // literal holds null bytes. A thousand of them are 5000 bytes without any output.
    for (int i = 0; i < 1000; ++i)
        packed += std::string("\x00\x00\x00\xFF\xFF", 5);
    // The last block has the final bit set and carries 11 bytes: length 0B 00, complement F4 FF.
    packed += '\x01';
    packed += static_cast<char>(text.size());
    packed += '\0';
    packed += static_cast<char>(~text.size());
    packed += '\xFF';
    packed += text;
    const uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()),
                                static_cast<uInt>(text.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        packed += static_cast<char>((check >> shift) & 0xFF);
    // zlib has to accept the handmade stream first; only then does a failure further down point at
    // the reader.
    ASSERT_EQ(Inflate(packed), text);

    Strong<CMemoryStream> memory(new CMemoryStream);
    ASSERT_TRUE(memory->Write(packed.data(), packed.size()));
    Strong<IFileReader> reader = CreateZipMemoryReader(Strong<CDataStream>(memory.Get()));
    EXPECT_EQ(Drain(*reader, 100), text);
}

struct DamageCase {
    const char* name;
    long flipAt;           // byte to change (from the end when negative), or 0 for none
    long sizeChange;       // added to the compressed size given to the reader
    std::size_t cutFileAt; // file length to keep, or npos
    bool intact;           // the data itself is whole: it all arrives
};

class ZipReaderDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(ZipReaderDamaged, NeverReadsPastItsSourceAndStopsForGoodOnDamage) {
    const DamageCase& damage = GetParam();
    const std::string plain = Pattern(300000);
    std::string packed = Deflate(plain, false);
    // 0 means no change, so the first byte cannot be picked. 1 lies in the zlib header, 2 opens
    // the first deflate block and -1 is the last byte of the checksum.
    if (damage.flipAt != 0) {
        const std::size_t at = damage.flipAt > 0 ? static_cast<std::size_t>(damage.flipAt)
                                                 : packed.size() - static_cast<std::size_t>(-damage.flipAt);
        packed[at] = static_cast<char>(packed[at] ^ 0x5A);
    }
    std::string file = packed;
    // Only the file is cut: the reader is still given the size of the whole packed data, so its
    // range promises more than is there.
    if (damage.cutFileAt != std::string::npos)
        file.resize(damage.cutFileAt);
    TempDir dir;
    const auto path = dir.write("damaged.bin", file);
    Strong<IBinaryArchive> archive = CreateBinaryArchive(OpenHandle(path));
    Strong<MappedStream> cache;
    Strong<IFileReader> reader = archive->OpenZipReader(0, packed.size() + damage.sizeChange, false, cache);
    const std::string out = Drain(*reader, 5000);
    // A size beyond the file is no damage by itself: the deflate data ends before it matters.
    if (damage.intact) {
        EXPECT_EQ(out, plain);
        return;
    }
    // What came before the damage must be right, and something has to be missing. That goes for
    // BadChecksum too, where the data can be inflated in full before the mismatch shows: the
    // reader is expected to hold the last bytes back rather than deliver them.
    EXPECT_LT(out.size(), plain.size());
    EXPECT_EQ(out, plain.substr(0, out.size()));
    EXPECT_FALSE(reader->CanRead());
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipReaderDamaged,
    testing::Values(DamageCase{"BadHeader", 1, 0, std::string::npos, false},
                    DamageCase{"BadBlock", 2, 0, std::string::npos, false},
                    DamageCase{"BadChecksum", -1, 0, std::string::npos, false},
                    DamageCase{"CompressedSizePastTheFileEnd", 0, 100000, std::string::npos, true},
                    DamageCase{"FileShorterThanTheData", 0, 0, 1000, false},
                    DamageCase{"CompressedSizeCutShort", 0, -100, std::string::npos, false}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(ZipReader, FailedMemoryStreamIsNotUsable) {
    // A read past the end marks the stream failed, and a failed stream hands out no buffer.
    Strong<CMemoryStream> memory(new CMemoryStream);
    const std::string packed = Deflate("data", false);
    ASSERT_TRUE(memory->Write(packed.data(), packed.size()));
    std::uint8_t sink[200];
    memory->Read(sink, sizeof sink);
    ASSERT_TRUE(memory->IsFailed());
    Strong<IFileReader> reader = CreateZipMemoryReader(Strong<CDataStream>(memory.Get()));
    EXPECT_FALSE(reader->CanRead());
    EXPECT_EQ(reader->Read(sink, sizeof sink), 0u);

    Strong<IFileReader> none = CreateZipMemoryReader(Strong<CDataStream>());
    EXPECT_FALSE(none->CanRead());
    EXPECT_EQ(none->Read(sink, sizeof sink), 0u);
}

TEST(ZipReader, MissingFileReadsNothing) {
    TempDir dir;
    Strong<IFileReader> reader = CreateZipFileReader((dir / "missing.z").c_str());
    EXPECT_FALSE(reader->CanRead());
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 0u);
}

TEST(ZipReader, FileCutUnderTheWindowFailsTheReader) {
    TempDir dir;
    const std::string plain = Pattern(400000);
    // Stored without compression, the file is longer than the 400000 plain bytes, so the cut at
    // 8192 takes away most of the data.
    const std::string packed = Deflate(plain, false, Z_NO_COMPRESSION);
    const auto path = dir.write("cut.z", packed);
    Strong<IFileReader> reader = CreateZipFileReader(path.c_str());
    std::string first(1000, '\0');
    ASSERT_EQ(reader->Read(first.data(), first.size()), first.size());
    ASSERT_EQ(truncate(path.c_str(), 8192), 0);
    const std::string rest = Drain(*reader, 100000);
    EXPECT_LT(first.size() + rest.size(), plain.size());
    EXPECT_FALSE(reader->CanRead());
}

// --- Packer ------------------------------------------------------------------------------------------

class ZipPackerRoundTrip : public testing::TestWithParam<std::size_t> {};

TEST_P(ZipPackerRoundTrip, FileReadsBackAsWritten) {
    const std::string plain = Compressible(GetParam()) + Pattern(GetParam() / 3);
    TempDir dir;
    const auto path = dir / "packed.z";
    Strong<ZipPacker> packer = CreateZipPackerFile(path.c_str());
    ASSERT_TRUE(packer);
    // Uneven pieces cross the 64 KiB blocks at odd places.
    for (std::size_t at = 0; at < plain.size();) {
        // The 1 + keeps a piece from being empty, which would stall the loop. With enough data the
        // first pieces are 1, 7920 and 86400 bytes, the third larger than a 64 KiB block.
        const std::size_t piece = std::min<std::size_t>(plain.size() - at, 1 + (at * 7919) % 90000);
        ASSERT_TRUE(packer->Write(plain.data() + at, piece));
        at += piece;
    }
    // Finish has to come before the file is read: it writes out what the packer still holds. For
    // size 0 no Write happens at all, and Finish alone must leave a file that inflates to nothing.
    EXPECT_TRUE(packer->Finish());
    EXPECT_EQ(Inflate(TempDir::read(path)), plain);
    Strong<IFileReader> reader = CreateZipFileReader(path.c_str());
    EXPECT_EQ(Drain(*reader, 10000), plain);
}

// Pattern adds a third to the size, so 49152 makes 49152 + 16384 = 65536 bytes, exactly one block,
// and 65536 makes 87381.
INSTANTIATE_TEST_SUITE_P(Sizes, ZipPackerRoundTrip,
                         testing::Values(0, 1, 65536, 65537, 49152, 300000, 1048576));

// Takes at most `capacity` bytes in all, as a disk that fills up does.
class LimitedWriter : public IWriter {
public:
    explicit LimitedWriter(std::size_t capacity) : capacity_(capacity) {}
    bool Write(const void* buffer, std::size_t length, std::size_t* written) override {
        // The received bytes never outgrow capacity_, so the subtraction cannot wrap. With 100 of
        // room a write of 150 keeps 100, sets written to 100 and returns false; the next one takes
        // 0.
        const std::size_t taken = std::min(length, capacity_ - received.size());
        received.append(static_cast<const char*>(buffer), taken);
        *written = taken;
        return taken == length;
    }
    std::string received;

private:
    std::size_t capacity_;
};

TEST(ZipPacker, FailingFinalWriteIsReportedByFinish) {
    const std::string plain = Pattern(20000);
    Strong<LimitedWriter> writer(new LimitedWriter(100));
    Strong<ZipPacker> packer(new ZipPacker(Strong<IWriter>(writer.Get())));
    // Everything fits the input block: nothing reaches the writer before the finish.
    EXPECT_TRUE(packer->Write(plain.data(), plain.size()));
    EXPECT_TRUE(writer->received.empty());
    EXPECT_FALSE(packer->Finish());
    EXPECT_TRUE(packer->IsFailed());
    EXPECT_EQ(writer->received.size(), 100u);
    // Asking again gives the same answer; writing after the finish fails.
    EXPECT_FALSE(packer->Finish());
    EXPECT_FALSE(packer->Write("x", 1));
}

TEST(ZipPacker, ShortWriteOfAFullBlockFailsTheWriteAndEveryLaterOne) {
    // Noise does not shrink, so full blocks produce far more than the 1000 bytes the writer takes,
    // and the second 50000-byte piece already fills a 64 KiB block. The failure therefore has to
    // show in a Write, before Finish.
    const std::string plain = Noise(300000);
    Strong<LimitedWriter> writer(new LimitedWriter(1000));
    Strong<ZipPacker> packer(new ZipPacker(Strong<IWriter>(writer.Get())));
    bool refused = false;
    for (std::size_t at = 0; at < plain.size() && !refused; at += 50000)
        refused = !packer->Write(plain.data() + at, 50000);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(packer->Write("x", 1));
    EXPECT_FALSE(packer->Finish());
}

TEST(ZipPacker, ReleaseWithoutFinishStillCompletesTheFile) {
    TempDir dir;
    const auto path = dir / "released.z";
    const std::string plain = Compressible(70000);
    {
        // Leaving the scope lets go of the only Strong; the packer then finishes by itself, and
        // the file is complete before it is read below.
        Strong<ZipPacker> packer = CreateZipPackerFile(path.c_str());
        ASSERT_TRUE(packer->Write(plain.data(), plain.size()));
    }
    EXPECT_EQ(Inflate(TempDir::read(path)), plain);
}

TEST(ZipPacker, FileThatCannotBeCreatedGivesNoPacker) {
    TempDir dir;
    dir.write("plain", "a file where a folder should be");
    // One path goes through a plain file, the other through a folder that does not exist; neither
    // gives a packer.
    EXPECT_FALSE(CreateZipPackerFile((dir / "plain" / "x.z").c_str()));
    const std::u16string wide = dir.path().u16string() + u"/missing/x.z";
    EXPECT_FALSE(CreateZipPackerFile(wide.c_str()));
}

// The disk fills up (the file size limit of a child process stands in for it) while the packed file is
// written: the packer says so, at the latest when it is finished.
TEST(ZipPacker, FullDiskFailsTheFinish) {
    TempDir dir;
    const auto path = dir / "full.z";
    int exitCode = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        30000,
        [&] {
            // This runs in the child, where failed test checks would not reach the parent, so the
            // outcome travels as the exit code.
            Strong<ZipPacker> packer = CreateZipPackerFile(path.c_str());
            if (!packer)
                return 1;
            const std::string data = Noise(50000);
            // 50000 bytes still fit the 64 KiB input block, so this Write may well succeed; its
            // result is left aside and Finish decides. Noise cannot shrink under the 30000 limit,
            // so a complete file is impossible.
            packer->Write(data.data(), data.size());
            return packer->Finish() ? 2 : 0;
        },
        &exitCode));
    EXPECT_EQ(exitCode, 0) << "1: no packer, 2: finished as complete";
    // The file is filled up to the limit and stays there; the packer does not remove what it could
    // not finish.
    EXPECT_EQ(std::filesystem::file_size(path), 30000u);
}

} // namespace
