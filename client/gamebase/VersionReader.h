#pragma once

// Little-endian reads from a stream with one sticky "ok" flag: once a read comes up short, every later
// read does nothing and fails, so a parser can read a whole record and test the flag once.

#include "io/Streams.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Game {

class VersionReader {
public:
    // The largest block a version file may hold.
    static constexpr std::uint32_t kMaxBlock = 0xA00000;
    // Layout-4 strings hold 1 to 4095 bytes.
    static constexpr std::uint32_t kMaxString4 = 4095;

    explicit VersionReader(IFileReader& source) : source_(source) {}

    bool ok() const { return ok_; }

    bool Read(void* destination, std::size_t length);
    bool ReadU32(std::uint32_t& value);
    bool ReadU8(std::uint8_t& value);
    // A u32 length (at most kMaxBlock) and that many bytes; a longer length fails.
    bool ReadBlock(std::vector<std::uint8_t>& bytes);
    // A block whose text is its bytes up to the first NUL.
    bool ReadString5(nstl::string& text);
    // A u32 length from 1 to kMaxString4 and its bytes; the text again ends at the first NUL.
    bool ReadString4(nstl::string& text);

private:
    bool ReadText(std::uint32_t length, nstl::string& text);
    bool Fail() { return ok_ = false; }

    IFileReader& source_;
    bool ok_ = true;
};

} // namespace Game
