/*
 * Hashes a payload in memory with OpenSSL's SHA-1 and compares the 20 bytes with a stored hash; a
 * failed digest call counts as a mismatch.
 */
#include "gamebase/EncryptionChecker.h"

#include <cstring>
#include <openssl/evp.h>

namespace Game {

Strong<EncryptionChecker> EncryptionChecker::Create() {
    return Strong<EncryptionChecker>(new EncryptionChecker);
}

bool EncryptionChecker::Check(const std::uint8_t* payload, std::size_t length, const std::uint8_t* storedHash,
                              std::size_t hashLength) const {
    if (hashLength != kHashLength || storedHash == nullptr || (payload == nullptr && length != 0))
        return false;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashSize = 0;
    // An empty payload may come with a null pointer, so the digest call gets a real address with
    // length 0.
    static const unsigned char kEmpty = 0;
    if (EVP_Digest(payload ? payload : &kEmpty, length, hash, &hashSize, EVP_sha1(), nullptr) != 1)
        return false;
    return hashSize == kHashLength && std::memcmp(hash, storedHash, kHashLength) == 0;
}

} // namespace Game
