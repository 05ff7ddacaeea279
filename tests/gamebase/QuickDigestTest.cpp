/*
 * Compares QuickDigest with MD5 digests that OpenSSL takes over the bytes it should have read. A
 * zip without a comment is digested through its central directory: the whole directory up to 4096
 * bytes, and beyond that the local-header offsets of the leading entries followed by the last 4096
 * bytes. Other files are digested whole up to 32 KiB, and above that by their first and last 16
 * KiB. A directory that reaches outside the file gives sixteen zero bytes. The inputs are built in
 * memory and written to a temporary file for each digest.
 */
#include "gamebase/QuickDigest.h"

#include "io/ZipWriter.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>

namespace {

using testing_support::TempDir;

std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Random(std::size_t size, unsigned seed) {
    // The standard fixes the sequence mt19937 gives for a seed, so the same size and seed give the
    // same bytes on every run.
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator());
    return out;
}

std::string Le32(std::uint32_t v) {
    std::string out;
    zip_testing::Put32(out, v);
    return out;
}

// A zip whose central directory is exactly `directorySize` bytes: entries of 64 bytes (46 + an 18-byte
// name) and one last entry that takes up the rest. Returns the archive and, in offsets, each entry's
// local-header offset, and in directory the directory's bytes.
std::string ZipWithDirectory(std::size_t directorySize, std::vector<std::uint32_t>& offsets,
                             std::string& directory) {
    zip_testing::Archive archive;
    std::size_t used = 0;
    int index = 0;
    while (used < directorySize) {
        std::size_t nameLength = 18;
        // Below 128 bytes there is no room for two more entries of 64, so this one takes all that
        // is left. For 4097 bytes, 63 entries use 4032 and the last gets 65, a name of 19.
        // directorySize must be at least 46, or the subtraction wraps around.
        if (directorySize - used < 2 * 64)
            nameLength = directorySize - used - 46;
        std::string name = "f" + std::to_string(index++);
        name.resize(nameLength, 'x');
        archive.entries.push_back({name, "data " + name, 0});
        used += 46 + nameLength;
    }
    const std::string bytes = zip_testing::Build(archive);
    // The end record is the last 22 bytes because the archive has no comment.
    const std::size_t end = bytes.size() - 22;
    // Only the low three bytes of the directory's offset are read, so this holds for archives
    // whose directory starts below 16 MiB.
    const std::uint32_t offset = static_cast<std::uint8_t>(bytes[end + 16]) |
                                 (static_cast<std::uint8_t>(bytes[end + 17]) << 8) |
                                 (static_cast<std::uint8_t>(bytes[end + 18]) << 16);
    directory = bytes.substr(offset, directorySize);
    offsets.clear();
    for (std::size_t at = 0; at < directory.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(directory.data() + at);
        // The top byte is made unsigned before the shift, since shifting it into the sign bit of
        // an int could overflow.
        offsets.push_back(p[42] | (p[43] << 8) | (p[44] << 16) | (std::uint32_t(p[45]) << 24));
        // The step counts the fixed 46 bytes and the name. It would go astray on entries with an
        // extra field or a comment, which would have to be added here.
        at += 46 + (p[28] | (p[29] << 8));
    }
    return bytes;
}

struct Case {
    const char* what;
    std::function<std::string()> file;
    // Gets the bytes that file returned, so the expected digest can be cut from the same input.
    std::function<std::string(const std::string&)> expected;
    bool zipAware = true;
};

class QuickDigestTest : public ::testing::Test {
protected:
    std::string Digest(const std::string& bytes, bool zipAware, bool* isFull = nullptr) {
        const auto path = dir_.write("file.bin", bytes);
        CheckedFile file(SystemPath(path.c_str()));
        EXPECT_TRUE(file.IsOpen());
        const Game::Digest digest = Game::QuickDigest(file, file.Size(), zipAware);
        if (isFull)
            *isFull = digest.isFull;
        return std::string(reinterpret_cast<const char*>(digest.bytes), 16);
    }

    TempDir dir_;
};

std::string HeadTail(const std::string& bytes) {
    // Needs at least 0x4000 bytes, or the second substr throws. At 0x8001 bytes the two halves
    // leave out just the byte at 0x4000, which makes that the smallest size where this differs
    // from a digest of the whole file.
    return Md5(bytes.substr(0, 0x4000) + bytes.substr(bytes.size() - 0x4000));
}

TEST_F(QuickDigestTest, PlainFilesAndSmallDirectories) {
    const Case cases[] = {
        {"empty file", [] { return std::string(); }, Md5},
        {"21 bytes", [] { return Random(21, 1); }, Md5},
        {"22 bytes, no zip", [] { return Random(22, 2); }, Md5},
        {"32 KiB plain", [] { return Random(0x8000, 3); }, Md5},
        {"32 KiB + 1 plain: head and tail", [] { return Random(0x8001, 4); }, HeadTail},
        {"200 KiB plain", [] { return Random(200 * 1024, 5); }, HeadTail},
        {"large plain file, zip digest off", [] { return Random(0x9000, 6); }, HeadTail, false},
        {"zip with a comment is a plain file",
         [] {
             // The comment follows the end record and moves it away from the last 22 bytes of the
             // file. With 0x9000 bytes of data the file is also above 32 KiB, so head and tail are
             // expected.
             zip_testing::Archive archive;
             archive.entries.push_back({"a.txt", Random(0x9000, 7), 0});
             archive.comment = "made by hand";
             return zip_testing::Build(archive);
         },
         HeadTail},
        {"zip, digest off",
         [] {
             zip_testing::Archive archive;
             archive.entries.push_back({"a.txt", Random(0x9000, 8), 0});
             return zip_testing::Build(archive);
         },
         HeadTail, false},
        {"zip with a 4096-byte directory: the whole directory",
         [] {
             // The 64 entries are tiny and the archive stays well below 32 KiB, yet the directory
             // alone is digested. The zip rule therefore comes before the rule for small files, as
             // the empty archive below shows too.
             std::vector<std::uint32_t> offsets;
             std::string directory;
             return ZipWithDirectory(4096, offsets, directory);
         },
         [](const std::string& bytes) { return Md5(bytes.substr(bytes.size() - 22 - 4096, 4096)); }},
        {"zip whose directory holds only the end record's bytes", [] { return zip_testing::Build({}); },
         [](const std::string&) { return Md5(""); }},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.file();
        EXPECT_EQ(Digest(bytes, c.zipAware), c.expected(bytes)) << c.what;
    }
}

TEST_F(QuickDigestTest, SmallFilesAreDigestedOnceAsAWhole) {
    bool isFull = false;
    Digest(Random(0x8000, 9), true, &isFull);
    EXPECT_TRUE(isFull);
    Digest(Random(0x8001, 9), true, &isFull);
    EXPECT_FALSE(isFull);
}

TEST_F(QuickDigestTest, LargerDirectoriesGiveTheEntryOffsetsAndTheirLast4KiB) {
    for (std::size_t size : {std::size_t(4097), std::size_t(4096 + 64 * 5 + 1), std::size_t(9000)}) {
        std::vector<std::uint32_t> offsets;
        std::string directory;
        const std::string bytes = ZipWithDirectory(size, offsets, directory);
        ASSERT_EQ(directory.size(), size);
        std::string taken;
        std::size_t at = 0;
        // Takes the offset of every entry that starts before the last 4096 bytes, even if it
        // reaches into them. A directory of 4097 bytes gives one offset, 4417 gives six and 9000
        // gives 77. Stepping by 64 is right because the longer last entry lies wholly in the tail.
        for (std::size_t i = 0; at < size - 4096; ++i) {
            taken += Le32(offsets[i]);
            at += 64;
        }
        const std::string expected = Md5(taken + directory.substr(size - 4096));
        EXPECT_EQ(Digest(bytes, true), expected) << size;
    }
}

TEST_F(QuickDigestTest, ADataChangeOfLengthShowsThroughTheOffsets) {
    zip_testing::Archive archive;
    for (int i = 0; i < 100; ++i)
        archive.entries.push_back({"entry-" + std::to_string(i) + std::string(40, 'n'), Random(100, i), 0});
    // The directory is 9390 bytes, so the first entry's own record, with its size and checksum,
    // lies before the last 4096 bytes and only its offset is digested. That offset stays 0, and
    // the change shows in the entries after it.
    const std::string before = zip_testing::Build(archive);
    archive.entries[0].data += "x"; // every later entry's local header moves by one byte
    EXPECT_NE(Digest(before, true), Digest(zip_testing::Build(archive), true));
}

TEST_F(QuickDigestTest, DirectoryAbove4MiBIsMapped) {
    // Entries with long names (the name bytes themselves are not checked) fill a directory of a little
    // over 4 MiB; each entry's local-header offset is its index times 7.
    const std::size_t nameLength = 65000;
    const std::size_t entrySize = 46 + nameLength;
    // An entry takes 65046 bytes and 64 of them fit in 4 MiB, so the count is 66 and the directory
    // 4293036 bytes.
    const std::size_t count = 0x400000 / entrySize + 2;
    std::string directory;
    for (std::size_t i = 0; i < count; ++i) {
        // Only the first letter of the signature, the name length and the offset are filled in.
        // The rest of the 46 bytes stays zero and does not enter the expected digest.
        std::string entry(46, '\0');
        entry[0] = 'P';
        entry[28] = static_cast<char>(nameLength & 0xFF);
        entry[29] = static_cast<char>(nameLength >> 8);
        const std::string offset = Le32(static_cast<std::uint32_t>(i * 7));
        entry.replace(42, 4, offset);
        directory += entry;
        directory += std::string(nameLength, static_cast<char>('a' + i % 26));
    }
    ASSERT_GT(directory.size(), std::size_t(0x400000));
    // The four leading bytes put the directory at offset 4, the value given in the end record.
    std::string file = "lead" + directory;
    // The eight zero bytes cover the entry counts, so the entries have to be walked by the
    // directory's size. With the comment length of zero the record comes to 22 bytes.
    std::string end = Le32(0x06054B50) + std::string(8, '\0') +
                      Le32(static_cast<std::uint32_t>(directory.size())) + Le32(4) + std::string(2, '\0');
    file += end;
    std::string taken;
    // All 66 entries start before the last 4096 bytes, which fall inside the last entry's name.
    for (std::size_t i = 0; i * entrySize < directory.size() - 4096; ++i)
        taken += Le32(static_cast<std::uint32_t>(i * 7));
    EXPECT_EQ(Digest(file, true), Md5(taken + directory.substr(directory.size() - 4096)));
}

TEST_F(QuickDigestTest, DirectoryOutsideTheFileGivesZeros) {
    const std::string zeros(16, '\0');
    zip_testing::Archive archive;
    archive.entries.push_back({"a.txt", Random(5000, 11), 0});
    const struct {
        const char* what;
        // The fields are 64 bits wide so that 0xFFFFFFF0 and the -1 of an unset field stay
        // distinct.
        std::int64_t offset;
        std::int64_t size;
    } cases[] = {
        {"offset past the end", 0x7FFFFFF0, -1},
        {"size past the end", -1, 0x10000000},
        {"small directory ending past the file", -1, 6000},
        {"huge directory (would be mapped)", 0, 0xFFFFFFF0},
    };
    for (const auto& c : cases) {
        // Both fields are set on every pass, so nothing carries over from the case before.
        archive.directoryOffset = c.offset;
        archive.directorySize = c.size;
        EXPECT_EQ(Digest(zip_testing::Build(archive), true), zeros) << c.what;
    }
}

} // namespace
