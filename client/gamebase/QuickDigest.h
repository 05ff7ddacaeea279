#pragma once

// The digests of the layout-5 checker, all MD5 through LibTomCrypt. The quick digest reads only a small,
// bounded part of a file whatever its size: for a zip archive its central directory (the entries' list),
// for any other file its first and last 16 KiB.

#include "io/CheckedFile.h"

#include <cstdint>

namespace Game {

struct Digest {
    std::uint8_t bytes[16] = {};
    // The digest is the MD5 of the whole file (small files), so a full-digest check need not read again.
    bool isFull = false;
};

// MD5 of the first `size` bytes, read in 4 MiB chunks; a short read ends the reading and the digest of
// what was read is the result.
Digest FullDigest(const CheckedFile& file, std::uint64_t size);
// Up to 32 KiB: the full digest; above, MD5 of the first 16 KiB then of the last 16 KiB (a part that
// cannot be read whole is left out).
Digest HeadTailDigest(const CheckedFile& file, std::uint64_t size);
// Zip-aware: a file ending in an end-of-central-directory record without a comment is digested by its
// central directory; a directory that does not lie inside the file, or cannot be read, gives 16 zero
// bytes, which match no real record.
Digest QuickDigest(const CheckedFile& file, std::uint64_t size, bool zipAware);

} // namespace Game
