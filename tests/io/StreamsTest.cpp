/*
 * Checks the growing memory stream and the stream behaviour it shares with other buffers: growth
 * steps, short reads, resizing, seeking and refused access. Most tests fill a new stream with
 * Pattern bytes, do one operation and then compare data, size, cursor and failure state.
 * FixedStream takes over where access rights or growth have to be limited. Where a report is
 * expected, the ReportCapture is created before the call that causes it.
 */
#include "io/Streams.h"

#include "io/MemoryStream.h"
#include "support/ReportCapture.h"
#include "support/Sanitizers.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

Strong<CMemoryStream> NewStream() {
    return Strong<CMemoryStream>(new CMemoryStream);
}

// Byte i is seed + 7 * i modulo 256. As 7 is odd, the values repeat only after 256 bytes, so a
// copy shifted by a few bytes shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// A stream over a fixed buffer that may not grow, as a read-only mapped file is.
class FixedStream : public CDataStream {
public:
    // Size equals capacity, so the whole buffer counts as data and any extension would need
    // growth. The tests pass arrays declared before the stream, which therefore outlive it.
    FixedStream(std::uint8_t* buffer, std::size_t size, std::uint32_t flags) {
        start_ = buffer;
        capacity_ = size_ = size;
        flags_ = flags;
    }
    // Counts the request and allocates nothing, so a test can tell whether growth was even
    // attempted.
    void Reallocate(std::size_t, std::size_t) override { ++reallocations; }
    int reallocations = 0;
};

TEST(MemoryStream, StartsEmptyWithRoomForThirtyTwoBytes) {
    auto stream = NewStream();
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_EQ(stream->GetCapacity(), 32u);
    EXPECT_EQ(stream->GetFlags(), CDataStream::kReadable | CDataStream::kWritable);
    EXPECT_TRUE(stream->CanRead());
}

struct GrowthCase {
    const char* name;
    std::vector<std::size_t> writeSizes; // written one after the other
    std::size_t capacity;                // expected afterwards
};

class MemoryStreamGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(MemoryStreamGrowth, FollowsDoublingThenOneMebibyteSteps) {
    const GrowthCase& growth = GetParam();
    auto stream = NewStream();
    std::vector<std::uint8_t> expected;
    std::uint8_t seed = 3;
    for (std::size_t size : growth.writeSizes) {
        // A new seed for each block keeps blocks distinct, so swapped or lost ones are noticed.
        const auto bytes = Pattern(size, seed++);
        ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(stream->GetCapacity(), growth.capacity);
    ASSERT_EQ(stream->GetSize(), expected.size());
    EXPECT_EQ(stream->GetPosition(), expected.size());
    // Growth keeps every byte written before it.
    EXPECT_EQ(std::vector<std::uint8_t>(stream->Data(), stream->Data() + stream->GetSize()), expected);
}

// The capacity follows from the bytes needed, not from the old capacity. For 100 + 4900 bytes,
// twice 5000 is 10000, rounded down to two pages, 8192. For 3 MiB + 5000, adding 1 MiB gives
// 4199304, rounded down to 1025 pages, 4198400. A need of 100 would round down to nothing and gets
// one page instead.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryStreamGrowth,
                         testing::Values(GrowthCase{"FitsInitial", {32}, 32},
                                         GrowthCase{"SmallToPage", {100}, 4096},
                                         GrowthCase{"TwiceRoundedDown", {100, 4900}, 8192},
                                         GrowthCase{"HalfPageDoublesToOnePage", {2048}, 4096},
                                         GrowthCase{"OnePageDoubles", {4096}, 8192},
                                         GrowthCase{"JustPastOnePage", {4096, 1}, 8192},
                                         GrowthCase{"StepOfOneMebibyte", {3 * 1048576}, 4 * 1048576},
                                         GrowthCase{"StepRoundedDown", {3 * 1048576 + 5000}, 4198400}),
                         [](const testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

// The sum is 4194305, which rounds down to 4194304, exactly 4 MiB; doubling would have given about
// 6 MiB.
TEST(MemoryStream, GrowthFromThreeMebibytesAddsOneMebibyteNotDouble) {
    auto stream = NewStream();
    const auto first = Pattern(3 * 1048576);
    ASSERT_TRUE(stream->Write(first.data(), first.size()));
    const std::uint8_t one = 9;
    ASSERT_TRUE(stream->Write(&one, 1));
    // 3 MiB + 1 byte used: min(used + 1 MiB, 2 x used), rounded down to 4 KiB.
    EXPECT_EQ(stream->GetCapacity(), (3 * 1048576 + 1 + 1048576) / 4096 * 4096);
}

struct ReadCase {
    const char* name;
    std::size_t dataSize;
    std::size_t cursor;
    std::size_t request;
    // The rest of the request, request minus returned, must come back as zeros.
    std::size_t returned;
    bool failed;
};

class MemoryStreamRead : public testing::TestWithParam<ReadCase> {};

// In FourOfTen the cursor is at 16 of 20 bytes and 10 are asked for: 4 are copied, 6 are zeroed,
// the cursor stops at 20 and the stream is failed. A read that ends exactly at the last byte does
// not fail.
TEST_P(MemoryStreamRead, CopiesWhatIsThereAndZeroFillsTheRest) {
    const ReadCase& read = GetParam();
    auto stream = NewStream();
    const auto bytes = Pattern(read.dataSize);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    stream->Seek(read.cursor);
    // The filler is not zero, so bytes that Read clears can be told from bytes it leaves alone.
    std::vector<std::uint8_t> destination(read.request, 0xEE);
    EXPECT_EQ(stream->Read(destination.data(), destination.size()), read.returned);
    EXPECT_EQ(stream->IsFailed(), read.failed);
    for (std::size_t i = 0; i < read.request; ++i) {
        const std::uint8_t expected = i < read.returned ? bytes[read.cursor + i] : 0;
        ASSERT_EQ(destination[i], expected) << "byte " << i;
    }
    EXPECT_EQ(stream->GetPosition(), read.cursor + read.returned);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryStreamRead,
                         testing::Values(ReadCase{"Inside", 20, 4, 10, 10, false},
                                         ReadCase{"UpToTheEnd", 20, 10, 10, 10, false},
                                         ReadCase{"FourOfTen", 20, 16, 10, 4, true},
                                         ReadCase{"AtTheEnd", 20, 20, 10, 0, true},
                                         ReadCase{"EmptyStream", 0, 0, 3, 0, true}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct SizeCase {
    const char* name;
    std::size_t dataSize;
    std::size_t cursor;
    std::size_t newSize;
    // The smaller of cursor and newSize: a cursor at 50 becomes 10 when the data is cut to 10.
    std::size_t newCursor;
};

class DataStreamSetSize : public testing::TestWithParam<SizeCase> {};

TEST_P(DataStreamSetSize, CutsOrExtendsAndClampsTheCursor) {
    const SizeCase& sizing = GetParam();
    auto stream = NewStream();
    const auto bytes = Pattern(sizing.dataSize);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    stream->Seek(sizing.cursor);
    stream->SetSize(sizing.newSize);
    EXPECT_EQ(stream->GetSize(), sizing.newSize);
    EXPECT_EQ(stream->GetPosition(), sizing.newCursor);
    EXPECT_GE(stream->GetCapacity(), sizing.newSize);
    EXPECT_FALSE(stream->IsFailed());
    // Only bytes present both before and after are compared; nothing is claimed about the content
    // of an extension.
    const std::size_t kept = std::min(sizing.dataSize, sizing.newSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kept, stream->Data()));
}

// 100 bytes leave a capacity of 4096, so 10000 forces a new buffer, while 20 still fits the first
// 32 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, DataStreamSetSize,
                         testing::Values(SizeCase{"Shrink", 100, 50, 10, 10},
                                         SizeCase{"ShrinkKeepsCursor", 100, 5, 10, 5},
                                         SizeCase{"GrowPastCapacity", 100, 50, 10000, 50},
                                         SizeCase{"GrowInsideCapacity", 10, 3, 20, 3}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(DataStream, SeekPastTheDataExtendsItAndGrowsTheBuffer) {
    auto stream = NewStream();
    const auto bytes = Pattern(10);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    // An address 8 bytes into the buffer becomes cursor 8. Moving back leaves the size at 10.
    stream->SeekToPointer(stream->Data() ? const_cast<std::uint8_t*>(stream->Data()) + 8 : nullptr);
    EXPECT_EQ(stream->GetPosition(), 8u);
    EXPECT_EQ(stream->GetSize(), 10u);
    // Seeking forward makes the gap part of the data: 5000 bytes are needed, and twice that rounds
    // down to 8192.
    stream->Seek(5000);
    EXPECT_EQ(stream->GetSize(), 5000u);
    EXPECT_EQ(stream->GetCapacity(), 8192u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), stream->Data()));
}

TEST(DataStream, PointerBeforeTheBufferIsReportedAndIgnored) {
    testing_support::ReportCapture reports;
    auto stream = NewStream();
    const auto bytes = Pattern(10);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    // A cursor other than 0 shows that the refused seek keeps it rather than resetting it.
    stream->Seek(4);
    std::uint8_t* start = stream->GetBuffer();
    stream->SeekToPointer(start - 1);
    EXPECT_TRUE(reports.contains("pointer out of buffer"));
    EXPECT_EQ(stream->GetPosition(), 4u);
}

TEST(DataStream, ReadOnlyStreamRefusesWritesWithoutTouchingTheBuffer) {
    testing_support::ReportCapture reports;
    std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Strong<FixedStream> stream(new FixedStream(buffer, sizeof buffer, CDataStream::kReadable));
    const std::uint8_t bytes[3] = {9, 9, 9};
    EXPECT_FALSE(stream->Write(bytes, sizeof bytes));
    // One refused write gives exactly one report.
    EXPECT_EQ(reports.entries().size(), 1u);
    EXPECT_TRUE(reports.contains("No write access rights"));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(stream->GetPosition(), 0u);
}

TEST(DataStream, StreamThatMayNotGrowFailsAndKeepsItsData) {
    std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Strong<FixedStream> stream(new FixedStream(buffer, sizeof buffer, CDataStream::kReadable));
    // The buffer is full at 8 bytes and the stream is not writable, so the seek fails before
    // Reallocate is called and the cursor stops at the end of the data.
    stream->Seek(100);
    EXPECT_TRUE(stream->IsFailed());
    EXPECT_EQ(stream->reallocations, 0);
    EXPECT_EQ(stream->GetSize(), 8u);
    EXPECT_EQ(stream->GetPosition(), 8u);
    // A failed stream hands out no buffer.
    EXPECT_EQ(stream->GetBuffer(), nullptr);
}

TEST(DataStream, WriteOnlyStreamReportsReadsAndGetBuffer) {
    testing_support::ReportCapture reports;
    std::uint8_t buffer[4] = {};
    Strong<FixedStream> stream(new FixedStream(buffer, sizeof buffer, CDataStream::kWritable));
    std::uint8_t destination[2] = {7, 7};
    EXPECT_EQ(stream->Read(destination, sizeof destination), 0u);
    EXPECT_FALSE(stream->CanRead());
    // Missing read access is reported but the buffer is still handed out, unlike on a failed
    // stream.
    EXPECT_EQ(stream->GetBuffer(), buffer);
    const auto texts = reports.texts();
    // One report is for Read and one for GetBuffer.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "No read access rights"), 2);
}

TEST(DataStream, LengthThatWouldWrapTheCursorIsRefused) {
    testing_support::ReportCapture reports;
    auto stream = NewStream();
    const std::uint8_t one = 1;
    ASSERT_TRUE(stream->Write(&one, 1));
    // Cursor 1 plus SIZE_MAX wraps to 0, which would pass a plain comparison with the capacity.
    EXPECT_FALSE(stream->Write(&one, SIZE_MAX));
    EXPECT_TRUE(reports.contains("pointer out of buffer"));
    EXPECT_EQ(stream->GetSize(), 1u);
}

TEST(MemoryStream, AllocationFailureLeavesAnEmptyFailedStream) {
    if (testing_support::kAddressSanitizer || testing_support::kThreadSanitizer) {
        GTEST_SKIP() << "the sanitizer's allocator ends the process on a request this large";
    }
    auto stream = NewStream();
    const std::uint8_t one = 1;
    ASSERT_TRUE(stream->Write(&one, 1));
    // Far more than an allocator can give, though small enough that doubling it does not wrap. The
    // byte written before must be dropped along with its buffer.
    stream->SetSize(SIZE_MAX / 4);
    EXPECT_TRUE(stream->IsFailed());
    EXPECT_EQ(stream->Data(), nullptr);
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_EQ(stream->GetCapacity(), 0u);
    // Once failed, it does not grow again.
    EXPECT_FALSE(stream->Write(&one, 1));
}

TEST(MemoryStream, ResetBufferCountsEveryByteAsData) {
    auto stream = NewStream();
    const auto bytes = Pattern(50);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    // The capacity becomes exactly 1000, without rounding to pages, and the cursor returns to 0 so
    // that the block can be filled from its start.
    stream->ResetBuffer(1000);
    EXPECT_EQ(stream->GetSize(), 1000u);
    EXPECT_EQ(stream->GetCapacity(), 1000u);
    EXPECT_EQ(stream->GetPosition(), 0u);
    EXPECT_EQ(stream->GetFlags(), CDataStream::kReadable | CDataStream::kWritable);
    // Filling it in place does not grow it.
    const auto fill = Pattern(1000, 42);
    ASSERT_TRUE(stream->Write(fill.data(), fill.size()));
    EXPECT_EQ(stream->GetCapacity(), 1000u);
    EXPECT_TRUE(std::equal(fill.begin(), fill.end(), stream->Data()));
}

TEST(DataStream, HeldThroughEitherInterfaceIsOneObject) {
    auto stream = NewStream();
    Strong<IFileWriter> writer(stream.Get());
    Strong<IFileReader> reader(stream.Get());
    const char text[] = "shared";
    // sizeof counts the closing zero, so what is read back is a complete string.
    ASSERT_TRUE(writer->Write(text, sizeof text));
    stream->Seek(0);
    char back[sizeof text] = {};
    EXPECT_EQ(reader->Read(back, sizeof back), sizeof text);
    EXPECT_STREQ(back, text);
    // The stream, writer and reader handles share one count although the last two were made from
    // plain pointers, so the count has to live in the object.
    EXPECT_EQ(stream->GetStrongCount(), 3);
}

} // namespace
