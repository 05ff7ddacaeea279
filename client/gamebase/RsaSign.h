#pragma once

// RSA-PSS signatures over the MD5 of the data (salt length 8), as version files carry them.

#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IRsaSign : public RefCounter {
public:
    // Needs a private key.
    virtual bool Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) = 0;
    virtual bool Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                        std::size_t signatureLength) = 0;
};

class RsaSign : public IRsaSign {
public:
    // Imports a DER key (PKCS #1 RSAPublicKey or RSAPrivateKey); null when it does not import.
    static Strong<IRsaSign> Create(const std::uint8_t* key, std::size_t length);

    ~RsaSign() override;
    RsaSign(const RsaSign&) = delete;
    RsaSign& operator=(const RsaSign&) = delete;

    bool Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) override;
    bool Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                std::size_t signatureLength) override;

private:
    RsaSign() = default;
    struct Key; // LibTomCrypt's rsa_key, kept out of this header
    std::unique_ptr<Key> key_;
};
