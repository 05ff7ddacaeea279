/*
 * Drives CFileStream against real files, each test in its own temporary folder, and compares what
 * it wrote or read with what the disk holds. Pattern makes the expected bytes and ReadAll drains a
 * stream, so a misplaced or missing byte shows as unequal strings. File contents are compared
 * after the stream is closed or released, because the file gets its final length then. The last
 * tests cut the file or limit its size during writing, and expect Write and Close to return false.
 */
#include "io/FileStream.h"

#include "io/MappedFragment.h"
#include "io/MemoryStream.h"
#include "support/FileSizeLimit.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using testing_support::ReportCapture;
using testing_support::TempDir;

// Byte i is seed + 31i + i/509, cut to eight bits. Without the last term the bytes would repeat
// every 256, and a block written at a wrong page would go unnoticed. With seed 5, byte 0 is 5 and
// byte 4096 is 13.
std::string Pattern(std::size_t size, unsigned seed = 5) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 31 + i / 509);
    return bytes;
}

// Reads from the current position, which must not be past the end, and shrinks the result to what
// Read returned, so a short read gives a shorter string.
std::string ReadAll(CDataStream& stream) {
    std::string out(stream.GetSize() - stream.GetPosition(), '\0');
    out.resize(stream.Read(out.data(), out.size()));
    return out;
}

struct WriteCase {
    const char* name;
    const char* relative; // under the temporary folder
    std::size_t existing; // bytes already in the file, 0 for none
    std::size_t written;
};

class FileStreamWrite : public testing::TestWithParam<WriteCase> {};

// The old content uses seed 99 and the new one seed 5, so leftovers cannot pass for written bytes.
TEST_P(FileStreamWrite, LeavesExactlyTheWrittenBytes) {
    const WriteCase& write = GetParam();
    TempDir dir;
    const auto path = dir / write.relative;
    if (write.existing != 0)
        dir.write(write.relative, Pattern(write.existing, 99));
    const std::string bytes = Pattern(write.written);
    {
        // No Close here: leaving the scope releases the stream, and that alone must trim the file.
        Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
        EXPECT_EQ(stream->GetFlags(), CDataStream::kReadable | CDataStream::kWritable);
        EXPECT_EQ(stream->GetSize(), 0u);
        // 7000 is no multiple of a 4096-byte page, so writes straddle page borders. The largest
        // case, 2097229 bytes, takes 300 writes, the last of 4229 bytes; with nothing to write the
        // loop is skipped.
        for (std::size_t at = 0; at < bytes.size(); at += 7000)
            ASSERT_TRUE(stream->Write(bytes.data() + at, std::min<std::size_t>(7000, bytes.size() - at)));
    }
    EXPECT_EQ(std::filesystem::file_size(path), write.written);
    EXPECT_EQ(TempDir::read(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileStreamWrite,
                         testing::Values(WriteCase{"NewFileInNewFolders", "a/b/c/new.bin", 0, 10},
                                         WriteCase{"ExistingMebibyteCutToTen", "old.bin", 1048576, 10},
                                         WriteCase{"NothingWrittenEmptiesTheFile", "old.bin", 5000, 0},
                                         WriteCase{"GrowsPastTheExistingSize", "small.bin", 100,
                                                   2 * 1048576 + 77}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Reading back through separate path parts proves that a folder "one" was made, not a file with
// backslashes in its name.
TEST(FileStream, BackslashFolderSeparatorsAreAccepted) {
    TempDir dir;
    const std::string path = dir.path().string() + "\\one\\two.bin";
    {
        Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
        ASSERT_TRUE(stream->Write("xy", 2));
        EXPECT_TRUE(stream->Close());
    }
    EXPECT_EQ(TempDir::read(dir / "one" / "two.bin"), "xy");
}

TEST(FileStream, ReadsAWholeFileByWidePath) {
    TempDir dir;
    const std::string bytes = Pattern(12345);
    dir.write("read.bin", bytes);
    const std::u16string wide = dir.path().u16string() + u"/read.bin";
    Strong<CFileStream> stream(new CFileStream(wide.c_str(), false));
    EXPECT_EQ(stream->GetFlags(), CDataStream::kReadable);
    EXPECT_EQ(ReadAll(*stream), bytes);
    ReportCapture reports;
    EXPECT_FALSE(stream->Write("x", 1));
    EXPECT_TRUE(reports.contains("No write access rights"));
}

TEST(FileStream, MissingFileIsFailedWithoutReports) {
    TempDir dir;
    // Capturing starts before the open, since it is the constructor that must stay silent.
    ReportCapture reports;
    Strong<CFileStream> stream(new CFileStream((dir / "missing.bin").c_str(), false));
    EXPECT_TRUE(stream->IsFailed());
    EXPECT_FALSE(stream->CanRead());
    EXPECT_TRUE(reports.entries().empty());
}

// A plain file stands where the parent folder is needed, so creation fails even for root, which a
// permission check would not stop.
TEST(FileStream, FileThatCannotBeCreatedIsFailed) {
    TempDir dir;
    dir.write("plain", "a file where a folder should be");
    Strong<CFileStream> stream(new CFileStream((dir / "plain" / "x.bin").c_str(), true));
    EXPECT_TRUE(stream->IsFailed());
    ReportCapture reports;
    EXPECT_FALSE(stream->Write("x", 1));
    EXPECT_FALSE(stream->Close());
}

TEST(FileStream, TakesOverStreamsOpenedElsewhere) {
    TempDir dir;
    const std::string bytes = Pattern(100000);
    const auto path = dir.write("archive.pak", bytes);
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile(path.c_str(), FileMapping::kReadOnly));
    // Offset 70000 is not on a 65536-byte boundary, so the view starts 4464 bytes before the
    // fragment's data and the stream must skip them.
    Strong<CDataStream> fragment(new CMemoryMappedFileFragment(file->GetFileMapping(), 70000, 300));
    Strong<CMemoryStream> memory(new CMemoryStream);
    ASSERT_TRUE(memory->Write("inflated", 8));
    // Writing left the position at 8, the end; rewinding puts the eight bytes ahead of the reader
    // again.
    memory->Seek(0);

    Strong<CFileStream> overFile(new CFileStream(Strong<CDataStream>(file.Get())));
    Strong<CFileStream> overFragment(new CFileStream(fragment));
    Strong<CFileStream> overMemory(new CFileStream(Strong<CDataStream>(memory.Get())));
    EXPECT_EQ(ReadAll(*overFile), bytes);
    EXPECT_EQ(ReadAll(*overFragment), bytes.substr(70000, 300));
    EXPECT_EQ(ReadAll(*overMemory), "inflated");

    // An empty pointer is accepted but gives a failed stream, whose Read returns 0 and reports the
    // missing access.
    Strong<CFileStream> none(new CFileStream(Strong<CDataStream>()));
    EXPECT_TRUE(none->IsFailed());
    ReportCapture reports;
    char byte = 'q';
    EXPECT_EQ(none->Read(&byte, 1), 0u);
    EXPECT_TRUE(reports.contains("No read access rights"));
}

TEST(FileStream, StateGoesBackToTheMappedFileWhenItGrows) {
    TempDir dir;
    const auto path = dir / "grow.bin";
    Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
    const std::string bytes = Pattern(5000);
    // 5000 bytes do not fit in one 4096-byte page, so the file has to grow beyond a single page.
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    stream->Flush();
    EXPECT_FALSE(stream->IsFailed());
    stream->Seek(0);
    EXPECT_EQ(ReadAll(*stream), bytes);
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(TempDir::read(path), bytes);
    // After Close the stream is spent.
    EXPECT_EQ(stream->GetSize(), 0u);
}

TEST(FileStream, FileCutUnderTheStreamIsNotReportedAsWritten) {
    TempDir dir;
    const auto path = dir / "cut.bin";
    Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
    const std::string bytes = Pattern(4 * 4096);
    ASSERT_TRUE(stream->Write(bytes.data(), bytes.size()));
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    // Offset 8192 was inside the 16384 bytes written but is now beyond the end of the emptied
    // file. Touching such a mapped page raises SIGBUS, which has to come back as a refused write.
    stream->Seek(8192);
    EXPECT_FALSE(stream->Write("late", 4));
    EXPECT_FALSE(stream->Close());
}

TEST(FileStream, FullDiskMakesCloseFail) {
    TempDir dir;
    const auto path = dir / "full.bin";
    int exitCode = -1;
    // The limit applies to a child process, so the lambda returns its findings as bits of the exit
    // code instead of using test macros; 3 would mean both failed. Starting exitCode at -1 keeps
    // an unset value from passing as success.
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        100000,
        [&] {
            int result = 0;
            Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
            const std::string chunk = Pattern(30000);
            bool refused = false;
            // Three chunks make 90000 bytes and the fourth would reach 120000, past the limit of
            // 100000, so a refusal is due by then at the latest.
            for (int i = 0; i < 20 && !refused; ++i)
                refused = !stream->Write(chunk.data(), chunk.size());
            if (!refused)
                result |= 1;
            if (stream->Close())
                result |= 2;
            return result;
        },
        &exitCode));
    EXPECT_EQ(exitCode, 0) << "1: every write accepted, 2: closed as complete";
}

} // namespace
