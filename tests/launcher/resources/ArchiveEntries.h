/*
 * Reads a zip archive held in memory from its back: the end record leads to the central directory,
 * whose headers lead to the packed bytes of each entry. CentralDirectory builds the map of
 * entries, Unpack takes one of them together with the same bytes, and AllEntries joins the two. An
 * entry holds offsets and sizes, not content, so it means something only with the archive it came
 * from. Trouble is reported as a test failure, not through a return value.
 */
#pragma once

// Reads the carried page archive in the tests: its central directory and whole entries.

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <span>
#include <string>
#include <zlib.h>

namespace archive_test {

// Little-endian, built from the highest byte down: 50 4b 05 06 gives 0x06054b50. Four bytes must
// be there from `at` on.
inline std::uint32_t Read32(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    }
    return value;
}

inline std::uint16_t Read16(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                      (std::to_integer<unsigned>(bytes[at + 1]) << 8));
}

struct Entry {
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed = 0;
    std::uint32_t size = 0;
    // Offset of the entry's local header from the start of the archive.
    std::uint32_t local = 0;
};

// The central directory; the end record must close the block exactly, which also says that the
// archive has no comment.
inline std::map<std::string, Entry> CentralDirectory(std::span<const std::byte> bytes) {
    std::map<std::string, Entry> entries;
    constexpr std::size_t endSize = 22;
    // Without this check the subtraction below would wrap around.
    if (bytes.size() < endSize) {
        ADD_FAILURE() << "archive too small";
        return entries;
    }
    const std::size_t end = bytes.size() - endSize;
    EXPECT_EQ(Read32(bytes, end), 0x06054b50u) << "no end record at the very end";
    EXPECT_EQ(Read16(bytes, end + 20), 0u) << "archive comment";
    const std::uint16_t count = Read16(bytes, end + 10);
    std::size_t at = Read32(bytes, end + 16);
    for (std::uint16_t i = 0; i < count && at + 46 <= bytes.size(); ++i) {
        EXPECT_EQ(Read32(bytes, at), 0x02014b50u);
        Entry entry;
        entry.method = Read16(bytes, at + 10);
        entry.crc = Read32(bytes, at + 16);
        entry.packed = Read32(bytes, at + 20);
        entry.size = Read32(bytes, at + 24);
        entry.local = Read32(bytes, at + 42);
        const std::uint16_t nameLength = Read16(bytes, at + 28);
        const auto* name = reinterpret_cast<const char*>(bytes.data() + at + 46);
        // The name has no terminator, hence the explicit length. Of two entries with one name the
        // first is kept.
        entries.emplace(std::string(name, nameLength), entry);
        // Steps over the fixed part, name, extra field and comment: 71 bytes for a 25-letter name
        // with neither of the last two.
        at += 46 + nameLength + Read16(bytes, at + 30) + Read16(bytes, at + 32);
    }
    return entries;
}

// The whole content of a stored or deflated entry.
inline std::string Unpack(std::span<const std::byte> bytes, const Entry& entry) {
    // The lengths come from the local header because its extra field may differ from the central
    // one.
    const std::size_t data =
        entry.local + 30 + Read16(bytes, entry.local + 26) + Read16(bytes, entry.local + 28);
    if (entry.method == 0) {
        return std::string(reinterpret_cast<const char*>(bytes.data() + data), entry.size);
    }
    std::string out(entry.size, '\0');
    z_stream stream{};
    // Negative window bits mean raw deflate: zip entries carry no zlib header.
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data() + data));
    stream.avail_in = entry.packed;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One call is enough, since the output already has its full recorded size.
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

// Every entry by name, unpacked.
inline std::map<std::string, std::string> AllEntries(std::span<const std::byte> bytes) {
    std::map<std::string, std::string> files;
    for (const auto& [name, entry] : CentralDirectory(bytes)) {
        files[name] = Unpack(bytes, entry);
    }
    return files;
}

} // namespace archive_test
