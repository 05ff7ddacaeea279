/*
 * Signs data and checks signatures with an RSA key under PSS padding, where the scheme chosen at
 * creation decides the hash and the salt length. Create must come first: it imports the key and
 * registers the hashes and the random source that later calls look up by name. Sign and Verify
 * digest the data themselves; Verify then goes through VerifyDigest, which also serves callers
 * that bring their own digest.
 */
#include "gamebase/RsaSign.h"

#include "gamebase/Sha256.h"
#include "gamebase/TomCrypt.h"

namespace {

constexpr unsigned long kVersionFileSaltLength = 8;
constexpr unsigned long kProgramSaltLength = 32;
constexpr unsigned long kSignatureCapacity = 1024;

} // namespace

struct RsaSign::Key {
    rsa_key key{};
    // Set only after a successful import, so that the destructor does not free a key that was
    // never filled.
    bool imported = false;

    ~Key() {
        if (imported)
            rsa_free(&key);
    }
};

Strong<IRsaSign> RsaSign::Create(const std::uint8_t* key, std::size_t length, SignatureScheme scheme) {
    // The import needs the big-number provider that this call installs.
    Game::InitTomCrypt();
    if (key == nullptr || length == 0)
        return nullptr;
    Strong<RsaSign> sign(new RsaSign);
    sign->scheme_ = scheme;
    sign->key_ = std::make_unique<Key>();
    if (rsa_import(key, static_cast<unsigned long>(length), &sign->key_->key) != CRYPT_OK)
        return nullptr;
    sign->key_->imported = true;
    return Strong<IRsaSign>(sign.Get());
}

RsaSign::~RsaSign() = default;

int RsaSign::HashIndex() const {
    // An index into LibTomCrypt's table of registered hashes, or -1 when the name is not
    // registered.
    return find_hash(scheme_ == SignatureScheme::kProgram ? "sha256" : "md5");
}

unsigned long RsaSign::SaltLength() const {
    return scheme_ == SignatureScheme::kProgram ? kProgramSaltLength : kVersionFileSaltLength;
}

bool RsaSign::Digest(const std::uint8_t* data, std::size_t length, std::vector<unsigned char>& digest) const {
    if (scheme_ == SignatureScheme::kProgram) {
        Game::Sha256 hash;
        hash.Add(data, length);
        const Game::Sha256::Digest done = hash.Finish();
        digest.assign(done.begin(), done.end());
        return true;
    }
    hash_state state;
    digest.assign(16, 0);
    return md5_init(&state) == CRYPT_OK &&
           md5_process(&state, data, static_cast<unsigned long>(length)) == CRYPT_OK &&
           md5_done(&state, digest.data()) == CRYPT_OK;
}

bool RsaSign::Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) {
    // A key imported from its public half can verify but not sign.
    if (!key_ || !key_->imported || key_->key.type != PK_PRIVATE)
        return false;
    std::vector<unsigned char> digest;
    if (!Digest(data, length, digest))
        return false;
    signature.assign(kSignatureCapacity, 0);
    // Holds the buffer's capacity going in and the signature's length coming out. 1024 bytes are
    // enough for keys of up to 8192 bits.
    unsigned long written = kSignatureCapacity;
    const int result =
        rsa_sign_hash_ex(digest.data(), static_cast<unsigned long>(digest.size()), signature.data(), &written,
                         LTC_PKCS_1_PSS, nullptr, find_prng("sprng"), HashIndex(), SaltLength(), &key_->key);
    if (result != CRYPT_OK) {
        // A failed signing leaves the caller's vector empty, while the earlier returns leave it as
        // it was.
        signature.clear();
        return false;
    }
    signature.resize(written);
    return true;
}

bool RsaSign::Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                     std::size_t signatureLength) {
    std::vector<unsigned char> digest;
    if (!Digest(data, length, digest))
        return false;
    return VerifyDigest(digest.data(), digest.size(), signature, signatureLength);
}

bool RsaSign::VerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                           const std::uint8_t* signature, std::size_t signatureLength) {
    if (!key_ || !key_->imported || signature == nullptr || signatureLength == 0 || digest == nullptr)
        return false;
    const int hash = HashIndex();
    // The index is checked before it is used on the table. The length must then match exactly: 16
    // bytes for MD5, 32 for SHA-256.
    if (hash < 0 || digestLength != hash_descriptor[hash].hashsize)
        return false;
    int valid = 0;
    const int result = rsa_verify_hash_ex(signature, static_cast<unsigned long>(signatureLength), digest,
                                          static_cast<unsigned long>(digestLength), LTC_PKCS_1_PSS, hash,
                                          SaltLength(), &valid, &key_->key);
    // CRYPT_OK alone is not enough: it says that the check ran, and `valid` says whether the
    // signature matched.
    return result == CRYPT_OK && valid == 1;
}
