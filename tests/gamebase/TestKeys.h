#pragma once

// RSA key pairs of the tests' own, made in-process with LibTomCrypt: DER PKCS #1 private and public halves.

#include "gamebase/TomCrypt.h"

#include <cstdint>
#include <vector>

namespace gamebase_testing {

struct KeyPair {
    std::vector<std::uint8_t> privateKey;
    std::vector<std::uint8_t> publicKey;
};

inline KeyPair MakeKeyPair(int bits = 1024) {
    Game::InitTomCrypt();
    KeyPair pair;
    rsa_key key;
    if (rsa_make_key(nullptr, find_prng("sprng"), bits / 8, 65537, &key) != CRYPT_OK)
        return pair;
    unsigned long length = 4096;
    pair.privateKey.resize(length);
    if (rsa_export(pair.privateKey.data(), &length, PK_PRIVATE, &key) == CRYPT_OK)
        pair.privateKey.resize(length);
    else
        pair.privateKey.clear();
    length = 4096;
    pair.publicKey.resize(length);
    if (rsa_export(pair.publicKey.data(), &length, PK_PUBLIC, &key) == CRYPT_OK)
        pair.publicKey.resize(length);
    else
        pair.publicKey.clear();
    rsa_free(&key);
    return pair;
}

} // namespace gamebase_testing
