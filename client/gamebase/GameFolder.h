#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <atomic>
#include <cstdint>

namespace Game {

// Flags of a file record.
inline constexpr std::uint8_t kFlagFullDigest = 0x01;    // the fast check compares the full checksum too
inline constexpr std::uint8_t kFlagMinimumClient = 0x02; // checked in progressive mode

// One folder of a version file: its name relative to the game root, exactly as stored (with its
// trailing separator, "Data\Textures\"), and its file records in file order.
class GameFolder : public RefCounter {
public:
    // A file record; the layouts add their checksums.
    class Content : public RefCounter {
    public:
        // Relative to the folder, exactly as stored.
        nstl::string name;
        // The file's size in bytes as recorded.
        std::uint32_t size = 0;

        // The full check marks the records it has checked while other check threads read them, so the
        // flags are one atomic byte.
        std::uint8_t GetFlags() const { return flags_.load(std::memory_order_relaxed); }
        void SetFlags(std::uint8_t flags) { flags_.store(flags, std::memory_order_relaxed); }
        void AddFlags(std::uint8_t flags) { flags_.fetch_or(flags, std::memory_order_relaxed); }
        bool HasFlag(std::uint8_t flag) const { return (GetFlags() & flag) != 0; }

    private:
        std::atomic<std::uint8_t> flags_{0};
    };

    nstl::string name;
    nstl::vector<Strong<Content>> contents;
};

// A layout-5 record: two MD5 digests, zero until read.
class Content5 : public GameFolder::Content {
public:
    std::uint8_t fullDigest[16] = {};
    std::uint8_t quickDigest[16] = {};
};

// A layout-4 record: zlib's CRC-32 of the whole file.
class Content4 : public GameFolder::Content {
public:
    std::uint32_t crc = 0;
};

} // namespace Game
