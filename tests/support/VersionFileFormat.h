#pragma once

// Builds version files byte by byte for the tests and the publisher's stand-in tool: the folder list of
// either layout, its compression, the payload and the framing. Signing and hashing are left to the caller,
// so damaged files of every kind can be made.

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace version_format {

struct Record {
    std::string name;
    std::uint32_t size = 0;
    std::string fullDigest = std::string(16, '\0'); // layout 5
    std::string quickDigest = std::string(16, '\0');
    std::uint32_t crc = 0; // layout 4
    std::uint8_t flags = 0;
};

struct Folder {
    std::string name; // stored form, with its trailing separator ("Data\")
    std::vector<Record> records;
    std::uint32_t skipped = 0;
};

inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void PutBlock(std::string& out, const std::string& bytes) {
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

inline std::string Compress(const std::string& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(length);
    return out;
}

// Layout-4 strings hold at least one byte: an empty text is stored as a lone NUL.
inline void PutString(std::string& out, const std::string& text, int layout) {
    PutBlock(out, layout == 4 && text.empty() ? std::string(1, '\0') : text);
}

// The inflated folder list. Layout 5 records: name, size, full digest, quick digest, flags; layout 4:
// name, size, CRC-32, flags. Strings are length-prefixed in both.
inline std::string FolderList(const std::vector<Folder>& folders, int layout) {
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(folders.size()));
    for (const Folder& folder : folders) {
        PutU32(out, folder.skipped);
        PutString(out, folder.name, layout);
        PutU32(out, static_cast<std::uint32_t>(folder.records.size()));
        for (const Record& record : folder.records) {
            PutString(out, record.name, layout);
            PutU32(out, record.size);
            if (layout == 5) {
                out += record.fullDigest.substr(0, 16);
                out += record.quickDigest.substr(0, 16);
            } else {
                PutU32(out, record.crc);
            }
            out.push_back(static_cast<char>(record.flags));
        }
    }
    return out;
}

// "ver5", the version string, the compressed folder list as a block.
inline std::string Payload5(const std::string& version, const std::string& compressedList,
                            const std::string& magic = "ver5") {
    std::string out = magic;
    PutBlock(out, version);
    PutBlock(out, compressedList);
    return out;
}

inline std::string File5(const std::string& payload, const std::string& signature) {
    std::string out;
    PutBlock(out, payload);
    PutBlock(out, signature);
    return out;
}

// "ver4", the version string, the compressed folder list with its length.
inline std::string Payload4(const std::string& version, const std::string& compressedList) {
    std::string out = "ver4";
    PutBlock(out, version);
    PutBlock(out, compressedList);
    return out;
}

// CRC-32 of the payload, the payload, the hash, the trailer (hash length as its first byte).
inline std::string File4(const std::string& payload, const std::string& hash) {
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
                                                 static_cast<uInt>(payload.size()))));
    out += payload;
    out += hash;
    out.push_back(static_cast<char>(hash.size()));
    out.append(3, '\0');
    return out;
}

} // namespace version_format
