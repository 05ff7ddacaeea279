#pragma once

// A small zip writer for the tests: it builds well-formed archives and, on request, the particular
// damage a test needs (a foreign method, sizes that lie, offsets past the end, a comment).

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace zip_testing {

struct Entry {
    std::string name;
    std::string data;
    std::uint16_t method = 8;           // 0 stored, 8 deflated, anything else written as given (stored bytes)
    std::uint32_t dosTime = 0x5A214C00; // 2025-01-01 09:32:00
    std::uint32_t attributes = 0;
    bool dataDescriptor = false; // sizes only in the central record (and a descriptor after the data)
    bool zlibHeader = false;     // deflated data in the zlib format instead of raw deflate
    // Overrides of what the records claim; -1 keeps the true value.
    std::int64_t centralCompressed = -1;
    std::int64_t centralUncompressed = -1;
    std::int64_t localCompressed = -1;
    std::int64_t localUncompressed = -1;
    std::int64_t localOffset = -1;
    std::uint32_t localSignature = 0x04034B50;
    std::uint32_t centralSignature = 0x02014B50;
};

struct Archive {
    std::vector<Entry> entries;
    std::string comment;
    std::int64_t directoryOffset = -1; // override of the end record's fields
    std::int64_t directorySize = -1;
    std::uint32_t endSignature = 0x06054B50;
};

inline void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline std::string Deflate(const std::string& data, bool zlibHeader) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, zlibHeader ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The zlib-format form of the data, as packed files hold it.
inline std::string Pack(const std::string& data) {
    return Deflate(data, true);
}

inline std::uint32_t Pick(std::int64_t wanted, std::size_t real) {
    return wanted >= 0 ? static_cast<std::uint32_t>(wanted) : static_cast<std::uint32_t>(real);
}

inline std::string Build(const Archive& archive) {
    std::string out;
    std::string directory;
    for (const Entry& e : archive.entries) {
        const std::string stored = e.method == 8 ? Deflate(e.data, e.zlibHeader) : e.data;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const std::uint32_t offset = Pick(e.localOffset, out.size());
        Put32(out, e.localSignature);
        Put16(out, 20);
        Put16(out, e.dataDescriptor ? 8 : 0);
        Put16(out, e.method);
        Put32(out, e.dosTime);
        Put32(out, e.dataDescriptor ? 0 : crc);
        Put32(out, e.dataDescriptor ? 0 : Pick(e.localCompressed, stored.size()));
        Put32(out, e.dataDescriptor ? 0 : Pick(e.localUncompressed, e.data.size()));
        Put16(out, static_cast<std::uint32_t>(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += stored;
        if (e.dataDescriptor) {
            Put32(out, 0x08074B50);
            Put32(out, crc);
            Put32(out, static_cast<std::uint32_t>(stored.size()));
            Put32(out, static_cast<std::uint32_t>(e.data.size()));
        }
        Put32(directory, e.centralSignature);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, e.dataDescriptor ? 8 : 0);
        Put16(directory, e.method);
        Put32(directory, e.dosTime);
        Put32(directory, crc);
        Put32(directory, Pick(e.centralCompressed, stored.size()));
        Put32(directory, Pick(e.centralUncompressed, e.data.size()));
        Put16(directory, static_cast<std::uint32_t>(e.name.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, e.attributes);
        Put32(directory, offset);
        directory += e.name;
    }
    const std::uint32_t directoryOffset = Pick(archive.directoryOffset, out.size());
    out += directory;
    Put32(out, archive.endSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(archive.entries.size()));
    Put16(out, static_cast<std::uint32_t>(archive.entries.size()));
    Put32(out, Pick(archive.directorySize, directory.size()));
    Put32(out, directoryOffset);
    Put16(out, static_cast<std::uint32_t>(archive.comment.size()));
    out += archive.comment;
    return out;
}

} // namespace zip_testing
