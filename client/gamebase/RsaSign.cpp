#include "gamebase/RsaSign.h"

#include "gamebase/TomCrypt.h"

namespace {

constexpr unsigned long kSaltLength = 8;
constexpr unsigned long kSignatureCapacity = 1024;

bool Md5Of(const std::uint8_t* data, std::size_t length, unsigned char (&digest)[16]) {
    hash_state state;
    return md5_init(&state) == CRYPT_OK &&
           md5_process(&state, data, static_cast<unsigned long>(length)) == CRYPT_OK &&
           md5_done(&state, digest) == CRYPT_OK;
}

} // namespace

struct RsaSign::Key {
    rsa_key key{};
    bool imported = false;

    ~Key() {
        if (imported)
            rsa_free(&key);
    }
};

Strong<IRsaSign> RsaSign::Create(const std::uint8_t* key, std::size_t length) {
    Game::InitTomCrypt();
    if (key == nullptr || length == 0)
        return nullptr;
    Strong<RsaSign> sign(new RsaSign);
    sign->key_ = std::make_unique<Key>();
    if (rsa_import(key, static_cast<unsigned long>(length), &sign->key_->key) != CRYPT_OK)
        return nullptr;
    sign->key_->imported = true;
    return Strong<IRsaSign>(sign.Get());
}

RsaSign::~RsaSign() = default;

bool RsaSign::Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) {
    if (!key_ || !key_->imported || key_->key.type != PK_PRIVATE)
        return false;
    unsigned char digest[16];
    if (!Md5Of(data, length, digest))
        return false;
    signature.assign(kSignatureCapacity, 0);
    unsigned long written = kSignatureCapacity;
    const int result =
        rsa_sign_hash_ex(digest, sizeof digest, signature.data(), &written, LTC_PKCS_1_PSS, nullptr,
                         find_prng("sprng"), find_hash("md5"), kSaltLength, &key_->key);
    if (result != CRYPT_OK) {
        signature.clear();
        return false;
    }
    signature.resize(written);
    return true;
}

bool RsaSign::Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                     std::size_t signatureLength) {
    if (!key_ || !key_->imported || signature == nullptr || signatureLength == 0)
        return false;
    unsigned char digest[16];
    if (!Md5Of(data, length, digest))
        return false;
    int valid = 0;
    const int result =
        rsa_verify_hash_ex(signature, static_cast<unsigned long>(signatureLength), digest, sizeof digest,
                           LTC_PKCS_1_PSS, find_hash("md5"), kSaltLength, &valid, &key_->key);
    return result == CRYPT_OK && valid == 1;
}
