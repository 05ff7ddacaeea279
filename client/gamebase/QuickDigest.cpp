#include "gamebase/QuickDigest.h"

#include "gamebase/TomCrypt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Game {

namespace {

constexpr std::uint64_t kChunk = 0x400000;         // full-digest reads
constexpr std::uint64_t kPlainWhole = 0x8000;      // plain files up to this size: the full digest
constexpr std::size_t kHeadTail = 0x4000;          // each end of a larger plain file
constexpr std::uint64_t kEndRecord = 22;           // end of central directory without a comment
constexpr std::uint64_t kDirectoryRead = 0x400000; // larger directories are mapped, not read
constexpr std::size_t kDirectoryWhole = 4096;      // directories up to this size are digested whole
constexpr std::size_t kMaxOffsets = 0x4000;
constexpr std::size_t kEntryHeader = 46;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

class Md5 {
public:
    Md5() { md5_init(&state_); }
    void Add(const void* bytes, std::size_t length) {
        md5_process(&state_, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(length));
    }
    Digest Done(bool isFull = false) {
        Digest digest;
        md5_done(&state_, digest.bytes);
        digest.isFull = isFull;
        return digest;
    }

private:
    hash_state state_;
};

// Each check thread keeps one read buffer for its whole life instead of asking for megabytes per file.
std::uint8_t* ThreadBuffer(std::size_t size) {
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

Digest DirectoryDigest(const std::uint8_t* directory, std::size_t size) {
    Md5 md5;
    if (size <= kDirectoryWhole) {
        md5.Add(directory, size);
        return md5.Done();
    }
    // The entries' local-header offsets change whenever any entry's data changes size, and the last
    // 4 KiB hold the names at the end: together they stand for the archive without reading its data.
    std::uint8_t offsets[kMaxOffsets * 4];
    std::size_t taken = 0;
    const std::size_t limit = size - kDirectoryWhole;
    for (std::size_t at = 0; at < limit && taken < kMaxOffsets;) {
        const std::uint8_t* entry = directory + at;
        std::memcpy(offsets + taken * 4, entry + 42, 4);
        ++taken;
        at += kEntryHeader + Le16(entry + 28) + Le16(entry + 30) + Le16(entry + 32);
    }
    md5.Add(offsets, taken * 4);
    md5.Add(directory + limit, kDirectoryWhole);
    return md5.Done();
}

} // namespace

Digest FullDigest(const CheckedFile& file, std::uint64_t size) {
    Md5 md5;
    const std::size_t chunk = static_cast<std::size_t>(std::min(size, kChunk));
    std::uint8_t* buffer = ThreadBuffer(chunk);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - done));
        const std::size_t got = file.ReadAt(done, buffer, want);
        md5.Add(buffer, got);
        if (got != want)
            break;
        done += got;
    }
    return md5.Done(true);
}

Digest HeadTailDigest(const CheckedFile& file, std::uint64_t size) {
    if (size <= kPlainWhole)
        return FullDigest(file, size);
    Md5 md5;
    std::uint8_t* buffer = ThreadBuffer(kHeadTail);
    if (file.ReadExactly(0, buffer, kHeadTail))
        md5.Add(buffer, kHeadTail);
    if (file.ReadExactly(size - kHeadTail, buffer, kHeadTail))
        md5.Add(buffer, kHeadTail);
    return md5.Done();
}

Digest QuickDigest(const CheckedFile& file, std::uint64_t size, bool zipAware) {
    if (!zipAware)
        return HeadTailDigest(file, size);
    if (size < kEndRecord)
        return FullDigest(file, size);
    std::uint8_t end[kEndRecord];
    if (!file.ReadExactly(size - kEndRecord, end, kEndRecord))
        return Digest{};
    if (Le32(end) != 0x06054B50)
        return HeadTailDigest(file, size);

    const std::uint64_t directorySize = Le32(end + 12);
    const std::uint64_t directoryOffset = Le32(end + 16);
    // A damaged record could name a range past the file's end; reading or mapping it would fault.
    if (directoryOffset + directorySize > size)
        return Digest{};
    if (directorySize <= kDirectoryRead) {
        std::uint8_t* buffer = ThreadBuffer(static_cast<std::size_t>(directorySize));
        if (!file.ReadExactly(directoryOffset, buffer, static_cast<std::size_t>(directorySize)))
            return Digest{};
        return DirectoryDigest(buffer, static_cast<std::size_t>(directorySize));
    }
    CheckedFile::View view(file, directoryOffset, static_cast<std::size_t>(directorySize));
    if (!view.data())
        return Digest{};
    Digest digest = DirectoryDigest(view.data(), view.size());
    if (view.IsDamaged())
        return Digest{};
    return digest;
}

} // namespace Game
