#pragma once

// RSA key pairs of the tests' own, made in-process with LibTomCrypt: DER PKCS #1 private and public halves,
// and the signed layout-5 version files made with them.

#include "gamebase/RsaSign.h"
#include "gamebase/TomCrypt.h"
#include "support/VersionFileFormat.h"

#include <cstdint>
#include <string>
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

// The pair a test program signs with, made once.
inline const KeyPair& TestKeys() {
    static const KeyPair keys = MakeKeyPair();
    return keys;
}

// A second pair, whose signatures the first one's public half must refuse.
inline const KeyPair& OtherTestKeys() {
    static const KeyPair keys = MakeKeyPair();
    return keys;
}

// The signature of `payload` under the pair's private half; empty when it cannot be made.
inline std::string Sign(const std::string& payload, const KeyPair& keys = TestKeys()) {
    Strong<IRsaSign> signer = RsaSign::Create(keys.privateKey.data(), keys.privateKey.size());
    std::vector<std::uint8_t> signature;
    if (!signer ||
        !signer->Sign(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), signature))
        return {};
    return std::string(signature.begin(), signature.end());
}

// A whole layout-5 version file over `payload` (version_format::Payload5), signed with the pair; empty
// when the signature cannot be made.
inline std::string SignedFile5(const std::string& payload, const KeyPair& keys = TestKeys()) {
    const std::string signature = Sign(payload, keys);
    return signature.empty() ? std::string() : version_format::File5(payload, signature);
}

// A signed version file of `version` that records one file, "Data\\game.bin" of 3 bytes: for tests that
// care about the version and the signature, not about the records.
inline std::string OneRecordVersionFile(const std::string& version, const KeyPair& keys = TestKeys()) {
    version_format::Record record;
    record.name = "game.bin";
    record.size = 3;
    return SignedFile5(version_format::Payload5(version, version_format::Compress(version_format::FolderList(
                                                             {{"Data\\", {record}}}, 5))),
                       keys);
}

} // namespace gamebase_testing
