#pragma once

// RSA-PSS signatures: over the MD5 of the data (salt length 8), as version files carry them, or over
// its SHA-256 (salt length 32), as the detached signatures of the programs the launcher downloads.

#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a signature digests and how much salt it carries.
enum class SignatureScheme {
    kVersionFile, // MD5, salt length 8
    kProgram,     // SHA-256, salt length 32
};

class IRsaSign : public RefCounter {
public:
    // Needs a private key.
    virtual bool Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) = 0;
    virtual bool Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                        std::size_t signatureLength) = 0;
    // Over a digest of the scheme's hash taken beforehand (of data too large to hold); false for a
    // digest of another length.
    virtual bool VerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                              const std::uint8_t* signature, std::size_t signatureLength) = 0;
};

class RsaSign : public IRsaSign {
public:
    // Imports a DER key (PKCS #1 RSAPublicKey or RSAPrivateKey); null when it does not import.
    static Strong<IRsaSign> Create(const std::uint8_t* key, std::size_t length,
                                   SignatureScheme scheme = SignatureScheme::kVersionFile);

    ~RsaSign() override;
    RsaSign(const RsaSign&) = delete;
    RsaSign& operator=(const RsaSign&) = delete;

    bool Sign(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& signature) override;
    bool Verify(const std::uint8_t* data, std::size_t length, const std::uint8_t* signature,
                std::size_t signatureLength) override;
    bool VerifyDigest(const std::uint8_t* digest, std::size_t digestLength, const std::uint8_t* signature,
                      std::size_t signatureLength) override;

private:
    RsaSign() = default;
    bool Digest(const std::uint8_t* data, std::size_t length, std::vector<unsigned char>& digest) const;
    int HashIndex() const;
    unsigned long SaltLength() const;
    struct Key; // LibTomCrypt's rsa_key, kept out of this header
    std::unique_ptr<Key> key_;
    SignatureScheme scheme_ = SignatureScheme::kVersionFile;
};
