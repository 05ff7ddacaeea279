/*
 * Turns a byte source into little-endian numbers, length-prefixed blocks and texts, consumed
 * strictly in stream order. The typed reads all go through Read, which alone touches the source
 * and tests ok_. A length outside its limits ends in Fail too, so a bad prefix stops the parse
 * just as a short stream does.
 */
#include "gamebase/VersionReader.h"

#include <cstring>

namespace Game {

bool VersionReader::Read(void* destination, std::size_t length) {
    if (!ok_)
        return false;
    if (length == 0)
        return true;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    // An inflating source may hand out fewer bytes per call than were asked for.
    while (done < length) {
        const std::size_t got = source_.Read(out + done, length - done);
        // Zero bytes counts as the end of the stream, even when part of the destination is already
        // filled.
        if (got == 0)
            return Fail();
        done += got;
    }
    return true;
}

bool VersionReader::ReadU32(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!Read(bytes, sizeof bytes))
        return false;
    // Each byte is widened before its shift, so a top byte of 0x80 or more never reaches a sign
    // bit: 78 56 34 12 gives 0x12345678.
    value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
            (std::uint32_t(bytes[3]) << 24);
    return true;
}

bool VersionReader::ReadU8(std::uint8_t& value) {
    return Read(&value, 1);
}

bool VersionReader::ReadBlock(std::vector<std::uint8_t>& bytes) {
    std::uint32_t length = 0;
    if (!ReadU32(length))
        return false;
    // Tested before resize, so a damaged prefix cannot ask for gigabytes.
    if (length > kMaxBlock)
        return Fail();
    bytes.resize(length);
    return Read(bytes.data(), length);
}

bool VersionReader::ReadText(std::uint32_t length, nstl::string& text) {
    // An empty text has no bytes to search: memchr on an empty vector's null data is undefined.
    if (length == 0) {
        text.clear();
        return true;
    }
    std::vector<char> bytes(length);
    if (!Read(bytes.data(), length))
        return false;
    // All length bytes are consumed even when a NUL comes early, which keeps the next field
    // aligned: six bytes "ab", NUL, "xyz" give "ab".
    const void* nul = std::memchr(bytes.data(), 0, length);
    const std::size_t kept = nul ? std::size_t(static_cast<const char*>(nul) - bytes.data()) : length;
    text.assign(bytes.data(), kept);
    return true;
}

bool VersionReader::ReadString5(nstl::string& text) {
    std::uint32_t length = 0;
    if (!ReadU32(length))
        return false;
    if (length > kMaxBlock)
        return Fail();
    return ReadText(length, text);
}

bool VersionReader::ReadString4(nstl::string& text) {
    std::uint32_t length = 0;
    if (!ReadU32(length))
        return false;
    // Zero is an error here, while ReadString5 takes it as an empty text.
    if (length == 0 || length > kMaxString4)
        return Fail();
    return ReadText(length, text);
}

} // namespace Game
