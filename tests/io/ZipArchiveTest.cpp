/*
 * Checks NVFS::ZipArchive against archives made byte by byte with the zip_testing builder, which
 * can put wrong values into chosen header fields. Damage falls into two groups with different
 * results: a bad end record or directory leaves the whole archive empty, while a bad local header
 * or bad data costs just the one entry. Many cases run twice, once from a file on disk and once
 * from a memory block, and must behave alike. The rest covers names, readers, stream lifetime,
 * parallel reads and the revision entry.
 */
#include "io/ZipArchive.h"

#include "ZipWriter.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using testing_support::ReportCapture;
using testing_support::TempDir;
using zip_testing::Archive;
using zip_testing::Entry;

namespace {

// Copies the bytes into the vector type that the archive's constructor takes by pointer for its
// in-memory form.
nstl::vector<std::uint8_t> ToBlock(const std::string& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return nstl::vector<std::uint8_t>(begin, begin + bytes.size());
}

// A null stream and an empty one both give an empty string. A test that has to tell a failed read
// from an empty entry must check the stream itself.
std::string Text(const Strong<CDataStream>& stream) {
    if (!stream || stream->GetSize() == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

// Reads until Read returns 0. The small buffer splits the work: a payload of 50000 bytes needs at
// least 65 calls, so the reader has to keep its position between them.
std::string ReadAll(IFileReader* reader) {
    std::string out;
    char buffer[777];
    for (std::size_t n; (n = reader->Read(buffer, sizeof buffer)) != 0;)
        out.append(buffer, n);
    return out;
}

// Compressible but not trivial: long runs the inflater has to rebuild across its buffers.
std::string Sample(std::size_t size) {
    std::string data;
    data.reserve(size);
    // The number changes from line to line (0, 919, 838 and so on) but depends on nothing except
    // i. Sample(n) therefore gives the same bytes each time, and tests call it again for the
    // expected value.
    for (std::size_t i = 0; data.size() < size; ++i)
        data += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    data.resize(size);
    return data;
}

// The base for most tests: entry 0 is stored (method 0), entry 1 deflated (method 8). Tests rely
// on this order, on the names and on the sizes; DirectoryCutsARecord even counts the length of the
// first name.
Archive TwoEntries() {
    Archive a;
    a.entries.push_back(Entry{.name = "res/page.htm", .data = "<html>page</html>", .method = 0});
    a.entries.push_back(Entry{.name = "res/big.js", .data = Sample(200000), .method = 8});
    return a;
}

// Keeps the folder object and the path of the archive in it together for the length of a test. The
// default name Test.pak also appears in the expected report texts.
struct ArchiveOnDisk {
    TempDir dir;
    std::string path;
    explicit ArchiveOnDisk(const std::string& bytes, const char* name = "Test.pak") {
        path = dir.write(name, bytes).string();
    }
};

// ---- archives that must not mount ----

struct BrokenCase {
    const char* label;
    // A function and not a finished string, so each archive is built when its case runs.
    std::string (*make)();
    const char* report; // expected report text (part of it); empty: none expected
};

std::string WithEndSignature() {
    Archive a = TwoEntries();
    // The correct end signature is 0x06054B50; this one is off by one in the last byte.
    a.endSignature = 0x06054B51;
    return zip_testing::Build(a);
}
std::string WithBzip2Entry() {
    Archive a = TwoEntries();
    // The two entries in front are fine, yet a single entry with an unsupported method makes the
    // whole archive mount empty.
    a.entries.push_back(Entry{.name = "packed.bz2", .data = "BZh91AY&SY", .method = 12});
    return zip_testing::Build(a);
}
std::string WithComment() {
    Archive a = TwoEntries();
    // The end record is expected in the last 22 bytes of the file. A comment of 17 characters
    // follows the record, so those 22 bytes start in its middle and the signature does not match.
    a.comment = "made by the tests";
    return zip_testing::Build(a);
}
std::string Truncated() {
    std::string bytes = zip_testing::Build(TwoEntries());
    // Takes away less than one end record, so a tail of 22 bytes can still be read but begins 9
    // bytes too early.
    bytes.resize(bytes.size() - 9);
    return bytes;
}
std::string DirectoryPastEnd() {
    Archive a = TwoEntries();
    a.directoryOffset = 0x7FFFFFF0;
    return zip_testing::Build(a);
}
std::string DirectoryTooLong() {
    Archive a = TwoEntries();
    // Added to the offset in 32 bits, this size would wrap round to one less than the offset and
    // look as if it fitted.
    a.directorySize = 0xFFFFFFFF;
    return zip_testing::Build(a);
}
std::string DirectoryCutsARecord() {
    Archive a = TwoEntries();
    // The first record ends at 46 + 12 = 58. The second takes 46 + 10 = 56 bytes and would end at
    // 114, six bytes past the stated size of 108.
    a.directorySize = 46 + 12 + 50; // the second record (56 bytes) starts inside, ends outside
    return zip_testing::Build(a);
}
std::string WithCentralSignature() {
    Archive a = TwoEntries();
    // Only the second record is wrong, but the good first entry must not remain visible either.
    a.entries[1].centralSignature = 0x02014B00;
    return zip_testing::Build(a);
}
std::string Empty() {
    return std::string();
}
std::string OnlyEndRecord() {
    return zip_testing::Build(Archive{});
}
std::string ShortOfAnEndRecord() {
    // An archive without entries is just the 22-byte end record; dropping its first byte leaves
    // 21, one too few to hold a record.
    return zip_testing::Build(Archive{}).substr(1);
}

const BrokenCase kBroken[] = {
    {"bad end signature", WithEndSignature, "Processing archive Test.pak: Can't recognize zip dir header"},
    {"bzip2 entry hides all", WithBzip2Entry,
     "Entry 2 (packed.bz2) has wrong compression 12 (only STORE and DEFLATE supported"},
    {"archive comment", WithComment, "Can't recognize zip dir header"},
    {"truncated", Truncated, "Can't recognize zip dir header"},
    {"directory offset past the end", DirectoryPastEnd, "CMemoryMappedFileFragment is invalid"},
    {"directory size past the end", DirectoryTooLong, "CMemoryMappedFileFragment is invalid"},
    {"directory cuts a record", DirectoryCutsARecord, "Out of bounds"},
    {"bad central signature", WithCentralSignature, "Entry 1 (res/big.js) has wrong signature"},
    {"0 bytes", Empty, "Processing archive Test.pak: invalid archive header offset"},
    {"21 bytes", ShortOfAnEndRecord, "invalid archive header offset"},
    {"22 bytes, empty end record", OnlyEndRecord, ""},
};

TEST(ZipArchiveTest, DamagedArchivesMountEmptyFromFileAndMemory) {
    for (const BrokenCase& c : kBroken) {
        SCOPED_TRACE(c.label);
        const std::string bytes = c.make();
        ArchiveOnDisk disk(bytes);
        const nstl::vector<std::uint8_t> block = ToBlock(bytes);
        // The path is passed in both runs, because the reports name the archive by it even when
        // the bytes come from the block.
        for (const bool inMemory : {false, true}) {
            // A new capture for each run, so a report from the file run cannot satisfy the memory
            // run.
            ReportCapture reports;
            Strong<NVFS::ZipArchive> archive(
                new NVFS::ZipArchive(disk.path.c_str(), inMemory ? &block : nullptr));
            EXPECT_EQ(archive->GetEntryCount(), 0);
            // An empty report text demands silence here: an archive without entries is valid and
            // must not report anything.
            if (*c.report == '\0') {
                EXPECT_TRUE(reports.texts().empty()) << inMemory;
            } else {
                bool found = false;
                // Only reports whose source is ZipArchive count, so a similar text from elsewhere
                // does not pass the test.
                for (const auto& e : reports.entries())
                    found = found || (e.source == "ZipArchive" && e.text.find(c.report) != std::string::npos);
                EXPECT_TRUE(found) << "memory=" << inMemory << " "
                                   << ::testing::PrintToString(reports.texts());
            }
            // This has to come after the report checks. An index outside the table is reported as
            // well, which would spoil the check that the empty end record stays silent.
            EXPECT_FALSE(archive->ReadEntry(0));
        }
    }
}

TEST(ZipArchiveTest, MissingFileIsEmptyWithoutReport) {
    TempDir dir;
    ReportCapture reports;
    // A missing file is an ordinary case, unlike a file of 0 bytes, which is reported. Both end up
    // with no entries, and the revision is -1.
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive((dir / "absent.pak").string().c_str()));
    EXPECT_EQ(archive->GetEntryCount(), 0);
    EXPECT_TRUE(reports.texts().empty());
    EXPECT_EQ(archive->GetRevision(), -1);
}

// ---- archives that mount, with entries that must fail alone ----

struct EntryCase {
    const char* label;
    Entry entry;
    const char* report; // empty: the entry reads as null without a particular report
};

// The sizes in the local header are checked against the bytes that are really there: 4000 stated
// for 10 stored bytes is refused. Deflated data must also fill its stated size, so 5000 real bytes
// for a stated 6000 give null and not a shortened stream.
const EntryCase kBadEntries[] = {
    {"stored sizes disagree",
     Entry{.name = "a", .data = "0123456789", .method = 0, .localUncompressed = 4000}, "Out of bounds"},
    {"stored data past the end",
     Entry{.name = "a",
           .data = "0123456789",
           .method = 0,
           .localCompressed = 0x7FFFFFFF,
           .localUncompressed = 0x7FFFFFFF},
     "Out of bounds"},
    {"local header past the end",
     Entry{.name = "a", .data = "0123456789", .method = 0, .localOffset = 0x40000000},
     "can't recognize zip local header"},
    {"deflated size that is a lie",
     Entry{.name = "a", .data = "tiny", .method = 8, .localUncompressed = 0xFFFFFFF0}, "Out of bounds"},
    {"deflated data cut short",
     Entry{.name = "a", .data = Sample(5000), .method = 8, .localUncompressed = 6000}, ""},
    {"deflated data that is not deflate",
     Entry{.name = "a", .data = "not deflate at all", .method = 8, .zlibHeader = true}, ""},
};

TEST(ZipArchiveTest, DamagedEntryReadsAsNullAndOthersStillRead) {
    for (const EntryCase& c : kBadEntries) {
        SCOPED_TRACE(c.label);
        Archive a = TwoEntries();
        // The damaged entry goes to the front and moves the two good ones to indexes 1 and 2, so
        // reading them shows that the damage does not spread to what follows.
        a.entries.insert(a.entries.begin(), c.entry);
        ArchiveOnDisk disk(zip_testing::Build(a));
        ReportCapture reports;
        Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
        ASSERT_EQ(archive->GetEntryCount(), 3);
        EXPECT_FALSE(archive->ReadEntry(0));
        // Here an empty text just means that no particular report is required, while in the table
        // of broken archives it means that none may appear.
        if (*c.report != '\0') {
            EXPECT_TRUE(reports.contains(c.report));
        }
        EXPECT_EQ(Text(archive->ReadEntry(1)), "<html>page</html>");
        EXPECT_EQ(Text(archive->ReadEntry(2)), Sample(200000));
    }
}

TEST(ZipArchiveTest, IndexOutsideTheTableIsReported) {
    ArchiveOnDisk disk(zip_testing::Build(TwoEntries()));
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
    // With two entries, 2 is the first index past the end, and -1 covers the negative side.
    for (const int index : {2, -1}) {
        ReportCapture reports;
        EXPECT_FALSE(archive->ReadEntry(index));
        EXPECT_TRUE(reports.contains("index (" + std::to_string(index) +
                                     ") is too large, totally 2 files in archive"));
        EXPECT_EQ(archive->GetEntrySize(index), 0u);
    }
    ReportCapture reports;
    // The index is valid, so the report can only come from the null output pointer.
    archive->GetEntryName(0, nullptr);
    EXPECT_TRUE(reports.contains("NULL pointer to get file name"));
}

// ---- good archives ----

TEST(ZipArchiveTest, DirectoryValuesAndEntriesFromFileAndMemoryAgree) {
    Archive a = TwoEntries();
    // A folder entry with no data. Its time and attributes are set so that the values returned for
    // index 2 can be compared.
    a.entries.push_back(
        Entry{.name = "res/", .data = "", .method = 0, .dosTime = 0x12345678, .attributes = 0x10});
    a.entries.push_back(
        Entry{.name = "later.txt", .data = Sample(70000), .method = 8, .dataDescriptor = true});
    a.entries.push_back(
        Entry{.name = "odd.txt", .data = "header", .method = 0, .localSignature = 0x01020304});
    const std::string bytes = zip_testing::Build(a);
    ArchiveOnDisk disk(bytes, "dir/Named.pak");
    // The last 10 characters are the separator and the 9 letters of "Named.pak". Replacing the
    // separator with a backslash checks that the path still opens and that the name is split off
    // there.
    disk.path[disk.path.size() - 10] = '\\';
    const nstl::vector<std::uint8_t> block = ToBlock(bytes);
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory" : "file");
        Strong<NVFS::ZipArchive> archive(
            new NVFS::ZipArchive(disk.path.c_str(), inMemory ? &block : nullptr));
        ASSERT_EQ(archive->GetEntryCount(), 5);
        EXPECT_EQ(archive->GetName(), "Named.pak");
        nstl::string name;
        archive->GetEntryName(1, &name);
        EXPECT_EQ(name, "res/big.js");
        EXPECT_EQ(archive->GetEntrySize(1), 200000u);
        EXPECT_EQ(archive->GetExternalAttributes(2), 0x10u);
        EXPECT_EQ(archive->GetEntryDosTime(2), 0x12345678u);
        EXPECT_EQ(Text(archive->ReadEntry(0)), "<html>page</html>");
        EXPECT_EQ(Text(archive->ReadEntry(1)), Sample(200000));
        EXPECT_EQ(Text(archive->ReadEntry(2)), "");
        // Written with a data descriptor: the local header holds zero sizes.
        EXPECT_EQ(Text(archive->ReadEntry(3)), Sample(70000));
        // The capture starts only now, so the report found below belongs to entry 4 and not to the
        // earlier reads.
        ReportCapture reports;
        // A wrong signature in the local header is reported, but the entry is still read. The same
        // report comes with a null stream when the header lies past the end of the file.
        EXPECT_EQ(Text(archive->ReadEntry(4)), "header");
        EXPECT_TRUE(reports.contains("can't recognize zip local header"));
    }
}

TEST(ZipArchiveTest, WideAndNarrowPathsOpenTheSameArchive) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so this narrow name and the wide one below
    // mean the same file.
    ArchiveOnDisk disk(zip_testing::Build(TwoEntries()), "Wide \xC3\xA9.pak");
    nstl::wstring wide;
    for (const char16_t c : std::u16string(u"/Wide \u00E9.pak"))
        wide.push_back(c);
    const std::string folder = disk.dir.path().string();
    nstl::wstring full;
    // Widening one char at a time is right for ASCII characters, so this expects the temporary
    // folder's path to be plain ASCII.
    for (const char c : folder)
        full.push_back(static_cast<char16_t>(c));
    full += wide;
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(full.c_str()));
    EXPECT_EQ(archive->GetEntryCount(), 2);
    // The name comes back in UTF-8 although the archive was opened through a wide path.
    EXPECT_EQ(archive->GetName(), "Wide \xC3\xA9.pak");
}

TEST(ZipArchiveTest, ReadersGivePackedFilesAndStoredBytes) {
    const std::string payload = Sample(50000);
    Archive a;
    // Both .z entries hold the same packed payload. The second one is deflated again by the
    // archive, so its reader has to undo two layers.
    a.entries.push_back(Entry{.name = "stored.z", .data = zip_testing::Pack(payload), .method = 0});
    a.entries.push_back(Entry{.name = "deflated.z", .data = zip_testing::Pack(payload), .method = 8});
    a.entries.push_back(Entry{.name = "plain", .data = "raw bytes", .method = 0});
    ArchiveOnDisk disk(zip_testing::Build(a));
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
    ASSERT_EQ(archive->GetEntryCount(), 3);
    for (const int index : {0, 1}) {
        // The reader is declared after the holder and so is destroyed first; whatever the holder
        // keeps is still there while the reader is used.
        Strong<MappedStream> holder;
        Strong<IFileReader> reader = archive->OpenReader(index, holder);
        ASSERT_TRUE(reader);
        EXPECT_EQ(ReadAll(reader), payload) << index;
    }
    Strong<IRawFileReader> raw = archive->OpenRawReader(2, false);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->GetSize(), 9u);
    EXPECT_EQ(ReadAll(raw), "raw bytes");
    // A raw reader hands out an entry's bytes as they lie in the archive. For a deflated entry
    // that is refused unless the second argument is true, and the size is then the compressed one.
    EXPECT_FALSE(archive->OpenRawReader(1, false));
    Strong<IRawFileReader> forced = archive->OpenRawReader(1, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->GetSize(), zip_testing::Deflate(zip_testing::Pack(payload), false).size());
}

TEST(ZipArchiveTest, StreamsOutliveTheArchive) {
    ArchiveOnDisk disk(zip_testing::Build(TwoEntries()));
    Strong<CDataStream> stored;
    // Both streams are declared outside the block, so they are read after the last reference to
    // the archive is gone. This covers the stored entry as well as the deflated one.
    Strong<CDataStream> deflated;
    {
        Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
        stored = archive->ReadEntry(0);
        deflated = archive->ReadEntry(1);
    }
    EXPECT_EQ(Text(stored), "<html>page</html>");
    EXPECT_EQ(Text(deflated), Sample(200000));
}

TEST(ZipArchiveTest, EntriesReadFromSeveralThreadsAtOnce) {
    Archive a;
    // Sizes grow from 3000 to 58000 bytes and the two methods alternate, so threads work on
    // different kinds of entries at the same time.
    for (int i = 0; i < 12; ++i)
        a.entries.push_back(Entry{.name = "e" + std::to_string(i),
                                  .data = Sample(3000 + 5000 * i),
                                  .method = static_cast<std::uint16_t>(i % 2 == 0 ? 8 : 0)});
    ArchiveOnDisk disk(zip_testing::Build(a));
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
    // Threads only count mismatches here, and the one EXPECT runs after they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The threads start at entries 0, 5, 10 and 3 and step by one. Twenty rounds over
                // twelve entries make each thread read every entry at least once.
                const int i = (t * 5 + round) % 12;
                if (Text(archive->ReadEntry(i)) != a.entries[static_cast<std::size_t>(i)].data)
                    ++wrong;
            }
        });
    }
    // Joining has to come before the count is read and before the locals that the threads use by
    // reference go away.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

struct RevisionCase {
    // Pairs of entry name and text, kept in order because the first entry with the right name
    // decides.
    std::vector<std::pair<std::string, std::string>> entries;
    int expected;
};

TEST(ZipArchiveTest, RevisionIsTheNumberOfTheEntryNamedRevision) {
    // The prefix selects the base: 0x1F is 16 + 15 = 31 and 017 is 8 + 7 = 15. The name must match
    // exactly, without a folder and in lower case, and text that is no number gives -1.
    const RevisionCase cases[] = {
        {{{"revision", "0x1F"}}, 31},
        {{{"revision", "017"}}, 15},
        {{{"a.txt", "x"}, {"revision", "1234"}}, 1234},
        {{{"Revision", "5"}}, -1},
        {{{"data/revision", "5"}}, -1},
        {{{"revision", "none"}}, -1},
        {{{"revision", "7"}, {"revision", "8"}}, 7},
    };
    for (const RevisionCase& c : cases) {
        Archive a;
        for (const auto& [name, text] : c.entries)
            a.entries.push_back(Entry{.name = name, .data = text});
        ArchiveOnDisk disk(zip_testing::Build(a));
        Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive(disk.path.c_str()));
        EXPECT_EQ(archive->GetRevision(), c.expected) << c.entries[0].second;
        // Asking a second time must give the same number, so the first call may not use anything
        // up.
        EXPECT_EQ(archive->GetRevision(), c.expected);
    }
}

} // namespace
