#include "io/MappedFile.h"

#include "io/MappedFragment.h"
#include "support/FileSizeLimit.h"
#include "support/ReportCapture.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::ReportCapture;
using testing_support::TempDir;

// The program runs in an installation's "bin" folder and logs into "../Personal/Logs"; the tests run
// in one of their own, so that the logs they cause stay inside it.
class InstallationFolder : public testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<TempDir>();
        std::filesystem::create_directory(root_->path() / "bin");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_->path() / "bin");
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        root_.reset();
    }
    static std::filesystem::path Root() { return root_->path(); }

private:
    static inline std::unique_ptr<TempDir> root_;
    std::filesystem::path previous_;
};

[[maybe_unused]] testing::Environment* const installation =
    testing::AddGlobalTestEnvironment(new InstallationFolder);

std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 13 + i / 251);
    return bytes;
}

std::string Contents(const CDataStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Data()), stream.GetSize());
}

Strong<CMemoryMappedFile> OpenMapped(const std::filesystem::path& path, int mode) {
    return Strong<CMemoryMappedFile>(new CMemoryMappedFile(path.c_str(), mode));
}

TEST(MemoryMappedFile, ReadsAWholeFile) {
    TempDir dir;
    const std::string bytes = Pattern(70000);
    const auto path = dir.write("data.bin", bytes);
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    EXPECT_EQ(file->GetFlags(), CDataStream::kReadable);
    EXPECT_EQ(file->GetSize(), bytes.size());
    EXPECT_EQ(file->GetCapacity(), bytes.size());
    EXPECT_EQ(Contents(*file), bytes);
    std::string head(10, '\0');
    EXPECT_EQ(file->Read(head.data(), head.size()), 10u);
    EXPECT_EQ(head, bytes.substr(0, 10));
}

struct OpenCase {
    const char* name;
    const char* content; // null: no file
    std::uint32_t flags;
};

class MemoryMappedFileOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(MemoryMappedFileOpen, MissingOrEmptyFilesAreEmptyWithoutReports) {
    const OpenCase& open = GetParam();
    TempDir dir;
    const auto path = open.content ? dir.write("file", open.content) : dir / "missing";
    ReportCapture reports;
    {
        auto file = OpenMapped(path, FileMapping::kReadOnly);
        EXPECT_EQ(file->GetFlags(), open.flags);
        EXPECT_EQ(file->GetSize(), 0u);
        EXPECT_EQ(file->Data(), nullptr);
    }
    EXPECT_TRUE(reports.entries().empty());
    EXPECT_EQ(std::filesystem::exists(path), open.content != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryMappedFileOpen,
                         testing::Values(OpenCase{"Missing", nullptr, CDataStream::kFailed},
                                         OpenCase{"Empty", "", CDataStream::kReadable}),
                         [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(MemoryMappedFile, FolderIsNoFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    auto file = OpenMapped(dir / "folder", FileMapping::kReadOnly);
    EXPECT_TRUE(file->IsFailed());
}

TEST(MemoryMappedFile, NullNameIsReported) {
    ReportCapture reports;
    Strong<CMemoryMappedFile> file(
        new CMemoryMappedFile(static_cast<const char*>(nullptr), FileMapping::kReadOnly));
    EXPECT_TRUE(file->IsFailed());
    EXPECT_TRUE(reports.contains("Invalid file name"));
}

TEST(MemoryMappedFile, WritingANewFileGrowsItAndTrimsItToTheData) {
    TempDir dir;
    const auto path = dir / "new.bin";
    {
        auto file = OpenMapped(path, FileMapping::kReadWrite);
        EXPECT_EQ(file->GetFlags(), CDataStream::kReadable | CDataStream::kWritable);
        ASSERT_TRUE(file->Write("0123456789", 10));
        // The mapping made the file as large as the buffer while it is open.
        EXPECT_EQ(std::filesystem::file_size(path), 4096u);
    }
    EXPECT_EQ(TempDir::read(path), "0123456789");
}

TEST(MemoryMappedFile, WritingPastSeveralGrowthStepsKeepsEveryByte) {
    TempDir dir;
    const auto path = dir / "big.bin";
    const std::string bytes = Pattern(3 * 1048576 + 12345);
    {
        auto file = OpenMapped(path, FileMapping::kReadWrite);
        for (std::size_t at = 0; at < bytes.size(); at += 10000)
            ASSERT_TRUE(file->Write(bytes.data() + at, std::min<std::size_t>(10000, bytes.size() - at)));
        EXPECT_FALSE(file->IsFailed());
        EXPECT_TRUE(file->Finish());
    }
    EXPECT_EQ(TempDir::read(path), bytes);
}

TEST(MemoryMappedFile, OpeningForWritingTouchesTheFileTimes) {
    TempDir dir;
    const auto path = dir.write("old.bin", "old");
    const timespec past[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    { auto file = OpenMapped(path, FileMapping::kReadWrite); }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, 1000000);
    EXPECT_GT(info.st_atim.tv_sec, 1000000);
}

TEST(MemoryMappedFile, WidePathWithBackslashesReachesTheFile) {
    TempDir dir;
    dir.write("sub/wide.bin", "wide");
    const std::u16string wide = std::filesystem::path(dir.path()).u16string() + u"\\sub\\wide.bin";
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile(wide.c_str(), FileMapping::kReadOnly));
    EXPECT_EQ(Contents(*file), "wide");
}

TEST(MemoryMappedFile, BlockStandsInForAFileAndIsNeverWritten) {
    const std::string bytes = Pattern(300);
    MemoryBlock block{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()};
    ReportCapture reports;
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile("named.pak", FileMapping::kReadWrite, &block));
    EXPECT_EQ(file->GetFlags(), CDataStream::kReadable);
    EXPECT_EQ(file->GetFileSize(), 300u);
    EXPECT_EQ(Contents(*file), bytes);
    EXPECT_FALSE(file->Write("x", 1));
    EXPECT_EQ(bytes, Pattern(300));
}

// --- Fragments -----------------------------------------------------------------------------------

struct FragmentCase {
    const char* name;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t viewBase;
    std::size_t viewLength;
};

class MappedFragment : public testing::TestWithParam<FragmentCase> {};

TEST_P(MappedFragment, MapsFromTheGranularityBelowItsOffset) {
    const FragmentCase& cut = GetParam();
    TempDir dir;
    const std::string bytes = Pattern(300000);
    const auto path = dir.write("archive.pak", bytes);
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    Strong<CMemoryMappedFileFragment> fragment(
        new CMemoryMappedFileFragment(file->GetFileMapping(), cut.offset, cut.size));
    EXPECT_EQ(fragment->GetFlags(), CDataStream::kReadable);
    EXPECT_EQ(fragment->GetViewBase(), cut.viewBase);
    EXPECT_EQ(fragment->GetViewLength(), cut.viewLength);
    EXPECT_EQ(Contents(*fragment), bytes.substr(cut.offset, cut.size));
}

INSTANTIATE_TEST_SUITE_P(Cases, MappedFragment,
                         testing::Values(FragmentCase{"InsideSecondGranule", 70000, 100, 65536, 4564},
                                         FragmentCase{"OnAGranule", 131072, 10, 131072, 10},
                                         FragmentCase{"UpToTheEnd", 299990, 10, 262144, 37856},
                                         FragmentCase{"FromTheStart", 0, 300000, 0, 300000}),
                         [](const testing::TestParamInfo<FragmentCase>& info) { return info.param.name; });

TEST(MappedFragment, OutlivesTheFileItWasCutFrom) {
    TempDir dir;
    const std::string bytes = Pattern(5000);
    const auto path = dir.write("archive.pak", bytes);
    Strong<CMemoryMappedFileFragment> fragment;
    {
        auto file = OpenMapped(path, FileMapping::kReadOnly);
        fragment = new CMemoryMappedFileFragment(file->GetFileMapping(), 100, 200);
    }
    EXPECT_EQ(Contents(*fragment), bytes.substr(100, 200));
}

struct BadFragmentCase {
    const char* name;
    std::uint64_t offset;
    std::uint64_t size;
    const char* report;
};

class MappedFragmentInvalid : public testing::TestWithParam<BadFragmentCase> {};

TEST_P(MappedFragmentInvalid, IsReportedEmptyAndFailed) {
    const BadFragmentCase& cut = GetParam();
    TempDir dir;
    const auto path = dir.write("archive.pak", Pattern(1000));
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    ReportCapture reports;
    Strong<CMemoryMappedFileFragment> fragment(
        new CMemoryMappedFileFragment(file->GetFileMapping(), cut.offset, cut.size));
    EXPECT_TRUE(fragment->IsFailed());
    EXPECT_EQ(fragment->GetSize(), 0u);
    EXPECT_EQ(fragment->Data(), nullptr);
    EXPECT_TRUE(reports.contains(cut.report)) << testing::PrintToString(reports.texts());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MappedFragmentInvalid,
    testing::Values(BadFragmentCase{"Empty", 10, 0, "File has been corrupted or map size is invalid "},
                    BadFragmentCase{"PastTheEnd", 900, 101, "Cannot map view of file size 1000 bytes"},
                    BadFragmentCase{"OffsetPastTheEnd", 70000, 1, "Cannot map view of file size 1000 bytes"},
                    BadFragmentCase{"SizeThatWraps", 10, UINT64_MAX - 5,
                                    "Cannot map view of file size 1000 bytes"}),
    [](const testing::TestParamInfo<BadFragmentCase>& info) { return info.param.name; });

TEST(MappedFragment, MappingFailureIsWrittenToThePatchingLog) {
    TempDir dir;
    const auto path = dir.write("short.pak", Pattern(777));
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    ReportCapture reports;
    Strong<CMemoryMappedFileFragment> fragment(
        new CMemoryMappedFileFragment(file->GetFileMapping(), 700, 100));
    EXPECT_TRUE(fragment->IsFailed());
    const std::string log = TempDir::read(InstallationFolder::Root() / "Personal" / "Logs" / "patching.log");
    EXPECT_NE(log.find(": Cannot map view of file size 777 bytes\n"), std::string::npos) << log;
}

TEST(MappedFragment, BlockIsCopiedOutAndCheckedAgainstItsEnd) {
    const std::string bytes = Pattern(500);
    MemoryBlock block{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()};
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile("in-memory.pak", FileMapping::kReadOnly, &block));
    Strong<CMemoryMappedFileFragment> inside(new CMemoryMappedFileFragment(file->GetFileMapping(), 450, 50));
    EXPECT_EQ(Contents(*inside), bytes.substr(450));
    ReportCapture reports;
    Strong<CMemoryMappedFileFragment> outside(new CMemoryMappedFileFragment(file->GetFileMapping(), 450, 51));
    EXPECT_TRUE(outside->IsFailed());
    EXPECT_TRUE(reports.contains("File has been corrupted or map size is invalid "));
}

// --- Files cut or filled while mapped --------------------------------------------------------------

TEST(MappedFileDamage, FileCutUnderAReadMappingFailsTheStreamInsteadOfTheProcess) {
    TempDir dir;
    const std::string bytes = Pattern(5 * 4096);
    const auto path = dir.write("cut.bin", bytes);
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    ASSERT_EQ(file->GetSize(), bytes.size());
    // Another program cuts the file while it is mapped.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    std::string all(bytes.size(), 'x');
    file->Read(all.data(), all.size());
    EXPECT_TRUE(file->IsFailed());
    EXPECT_TRUE(file->IsDamaged());
    EXPECT_EQ(all.substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(all.substr(4096), std::string(bytes.size() - 4096, '\0'));
}

TEST(MappedFileDamage, FileCutUnderAWriteMappingIsNotReportedAsWritten) {
    TempDir dir;
    const auto path = dir / "written.bin";
    auto file = OpenMapped(path, FileMapping::kReadWrite);
    const std::string first = Pattern(3 * 4096);
    ASSERT_TRUE(file->Write(first.data(), first.size()));
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    file->Seek(0);
    EXPECT_FALSE(file->Write("lost", 4));
    EXPECT_TRUE(file->IsFailed());
    EXPECT_FALSE(file->Finish());
}

TEST(MappedFileDamage, FragmentOfACutFileFails) {
    TempDir dir;
    const auto path = dir.write("archive.pak", Pattern(200000));
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    Strong<CMemoryMappedFileFragment> fragment(
        new CMemoryMappedFileFragment(file->GetFileMapping(), 140000, 50000));
    ASSERT_FALSE(fragment->IsFailed());
    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    std::vector<char> out(50000);
    fragment->Read(out.data(), out.size());
    EXPECT_TRUE(fragment->IsFailed());
}

TEST(MappedFileDamage, FaultsOutsideTheStreamsStillEndTheProcess) {
    TempDir dir;
    const auto path = dir.write("foreign.bin", Pattern(100));
    // A stream's view makes sure the handler is installed.
    auto file = OpenMapped(path, FileMapping::kReadOnly);
    ASSERT_EQ(file->GetSize(), 100u);
    EXPECT_EXIT(
        {
            const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            auto* view =
                static_cast<volatile char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, descriptor, 0));
            std::printf("%d", view[2 * 4096]);
            _exit(0);
        },
#if defined(LAUNCHER_TEST_ADDRESS_SANITIZER)
        // The sanitizer handled SIGBUS before the streams did: the fault goes on to it, and it ends the
        // process with its report.
        testing::ExitedWithCode(1), "BUS");
#elif defined(LAUNCHER_TEST_THREAD_SANITIZER)
        // This sanitizer stands between the streams' handler and the system's: the fault ends the
        // process either by the signal or through the sanitizer's own report.
        [](int status) {
            return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                   (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        },
        "");
#else
        testing::KilledBySignal(SIGBUS), "");
#endif
}

// The disk fills up (the file size limit of a child process stands in for it) while a mapped file
// grows: the stream fails, and neither a fault nor the size-limit signal ends the process.
TEST(MappedFileDamage, FullDiskFailsTheGrowingStream) {
    TempDir dir;
    const auto path = dir / "full.bin";
    int exitCode = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        65536,
        [&] {
            int result = 0;
            Strong<CMemoryMappedFile> file(new CMemoryMappedFile(path.c_str(), FileMapping::kReadWrite));
            const std::string chunk = Pattern(10000);
            bool refused = false;
            for (int i = 0; i < 100 && !refused; ++i)
                refused = !file->Write(chunk.data(), chunk.size());
            if (!refused)
                result |= 1;
            if (!file->IsFailed())
                result |= 2;
            if (file->Finish())
                result |= 4;
            return result;
        },
        &exitCode));
    EXPECT_EQ(exitCode, 0) << "1: a write was accepted, 2: not failed, 4: finished as complete";
    EXPECT_LE(std::filesystem::file_size(path), 65536u);
}

} // namespace
