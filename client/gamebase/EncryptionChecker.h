#pragma once

// The payload hash of layout-4 version files: SHA-1 of the payload, the value the system's catalog hash
// gives for a file that is not a signed program. Computed in memory; nothing is written to disk.

#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstddef>
#include <cstdint>

namespace Game {

class EncryptionChecker : public RefCounter {
public:
    static constexpr std::size_t kHashLength = 20;

    // Null when no hash implementation can be had (the load then trusts the CRC-32 alone).
    static Strong<EncryptionChecker> Create();

    // Whether the payload's hash is exactly the stored hash of `length` bytes.
    bool Check(const std::uint8_t* payload, std::size_t length, const std::uint8_t* storedHash,
               std::size_t hashLength) const;
};

} // namespace Game
