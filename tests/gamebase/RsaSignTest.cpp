/*
 * Checks RsaSign against the openssl program in both directions: one side signs, the other
 * verifies. SetUp makes a fresh 1024-bit key and writes it in the forms each side reads, and files
 * in the temporary directory carry payloads and signatures between the two. PSS signatures contain
 * a random salt and differ from run to run, so the tests verify them and do not compare their
 * bytes. Version files use MD5 with a salt of 8, and programs use SHA-256 with a salt of 32.
 */
#include "gamebase/RsaSign.h"

#include "gamebase/GameVersion5.h"
#include "gamebase/RunProgram.h"
#include "gamebase/Sha256.h"
#include "gamebase/TestKeys.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace vf = version_format;
using gamebase_testing::RunProgram;
using testing_support::TempDir;

std::string Read(const std::filesystem::path& path) {
    return TempDir::read(path);
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

const std::vector<std::string> kPss = {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:8"};

// A pair made by the openssl command line: key.pem (private), key.der (PKCS #1 private),
// public.der (DER RSAPublicKey), public.pem (for openssl's own verification).
class RsaSignTest : public ::testing::Test {
protected:
    // key.pem has to come first, because the other three files are derived from it. They are forms
    // of one key, so what one signs another can verify.
    void SetUp() override {
        ASSERT_EQ(OpenSsl({"genrsa", "-out", Path("key.pem"), "1024"}), 0);
        ASSERT_EQ(OpenSsl({"rsa", "-in", Path("key.pem"), "-traditional", "-outform", "DER", "-out",
                           Path("key.der")}),
                  0);
        ASSERT_EQ(OpenSsl({"rsa", "-in", Path("key.pem"), "-RSAPublicKey_out", "-outform", "DER", "-out",
                           Path("public.der")}),
                  0);
        ASSERT_EQ(OpenSsl({"rsa", "-in", Path("key.pem"), "-pubout", "-out", Path("public.pem")}), 0);
    }

    int OpenSsl(std::vector<std::string> arguments) {
        return RunProgram(OPENSSL_PROGRAM, std::move(arguments), dir_ / "openssl.out").exitCode;
    }
    // openssl dgst with MD5 and PSS (salt 8), then the given arguments.
    int Dgst(std::vector<std::string> arguments) {
        // The order matters: openssl takes options only before the first file name, and the
        // payload's name comes last in the given arguments.
        std::vector<std::string> all = {"dgst", "-md5"};
        all.insert(all.end(), kPss.begin(), kPss.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return OpenSsl(all);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    Strong<IRsaSign> Key(const std::string& file) {
        // The bytes are gone when this function returns, so the key that is handed back must not
        // point into them.
        const std::string bytes = Read(dir_ / file);
        return RsaSign::Create(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    TempDir dir_;
};

TEST_F(RsaSignTest, TheBuiltInFormOfPublicKeyHas140Bytes) {
    // The length follows from the DER form: 3 bytes for the outer header, 132 for a 1024-bit
    // modulus with its leading zero and header, and 5 for the exponent 65537.
    EXPECT_EQ(Read(dir_ / "public.der").size(), 140u);
    EXPECT_EQ(gamebase_testing::MakeKeyPair().publicKey.size(), 140u);
    EXPECT_EQ(Game::BuiltInPublicKey().size(), 140u);
    // The length alone does not show that the built-in bytes parse as a key, so one is made from
    // them too.
    EXPECT_TRUE(RsaSign::Create(Game::BuiltInPublicKey().data(), Game::BuiltInPublicKey().size()));
}

TEST_F(RsaSignTest, WeAcceptWhatTheOpenSslCommandLineSigns) {
    const std::string payload = "ver5 payload written by the test\n" + std::string(300, 'p');
    dir_.write("payload", payload);
    // openssl signs the file on disk and Verify gets the string in memory, so the two must hold
    // the same bytes.
    ASSERT_EQ(Dgst({"-sign", Path("key.pem"), "-out", Path("payload.sig"), Path("payload")}), 0);
    const std::string signature = Read(dir_ / "payload.sig");
    Strong<IRsaSign> verifier = Key("public.der");
    ASSERT_TRUE(verifier);
    const auto data = Bytes(payload);
    const auto sig = Bytes(signature);
    EXPECT_TRUE(verifier->Verify(data.data(), data.size(), sig.data(), sig.size()));

    // From here one thing is wrong at a time: a bit of the data, a bit of the signature, then a
    // signature cut to 127 bytes.
    auto changedData = data;
    changedData[5] ^= 1;
    EXPECT_FALSE(verifier->Verify(changedData.data(), changedData.size(), sig.data(), sig.size()));
    auto changedSig = sig;
    changedSig[20] ^= 1;
    EXPECT_FALSE(verifier->Verify(data.data(), data.size(), changedSig.data(), changedSig.size()));
    EXPECT_FALSE(verifier->Verify(data.data(), data.size(), sig.data(), sig.size() - 1));
}

TEST_F(RsaSignTest, TheOpenSslCommandLineAcceptsWhatWeSign) {
    const std::string payload = "signed here, verified there";
    dir_.write("payload", payload);
    Strong<IRsaSign> signer = Key("key.der");
    ASSERT_TRUE(signer);
    std::vector<std::uint8_t> signature;
    const auto data = Bytes(payload);
    ASSERT_TRUE(signer->Sign(data.data(), data.size(), signature));
    // An RSA signature is as long as the modulus, and 1024 bits are 128 bytes.
    EXPECT_EQ(signature.size(), 128u);
    dir_.write("ours.sig", std::string(signature.begin(), signature.end()));
    EXPECT_EQ(Dgst({"-verify", Path("public.pem"), "-signature", Path("ours.sig"), Path("payload")}), 0);
    // And openssl refuses it for other data, so the answer above means something.
    dir_.write("other", payload + ".");
    EXPECT_EQ(Dgst({"-verify", Path("public.pem"), "-signature", Path("ours.sig"), Path("other")}), 1);
}

// The programs' detached signatures: PSS over SHA-256 with a salt of 32, both ways with the openssl
// command line, checked over a digest taken piece by piece as a download arrives.
TEST_F(RsaSignTest, ProgramSignaturesAgreeWithTheOpenSslCommandLine) {
    const std::string program = "#!/bin/sh\n" + std::string(5000, 'p');
    dir_.write("program", program);
    const std::vector<std::string> pss = {"dgst",    "-sha256",           "-sigopt", "rsa_padding_mode:pss",
                                          "-sigopt", "rsa_pss_saltlen:32"};
    std::vector<std::string> sign = pss;
    sign.insert(sign.end(), {"-sign", Path("key.pem"), "-out", Path("theirs.sig"), Path("program")});
    ASSERT_EQ(OpenSsl(sign), 0);
    const std::string key = Read(dir_ / "public.der");
    // The scheme is chosen when the key object is made, not at each call, so the same key bytes
    // can serve for either kind of signature.
    Strong<IRsaSign> verifier = RsaSign::Create(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                                                SignatureScheme::kProgram);
    ASSERT_TRUE(verifier);
    Game::Sha256 hash;
    // The program has 5010 bytes and is hashed in pieces of 1000 and 4010. Where the cut falls
    // must not change the digest.
    hash.Add(program.data(), 1000);
    hash.Add(program.data() + 1000, program.size() - 1000);
    const Game::Sha256::Digest digest = hash.Finish();
    const auto theirs = Bytes(Read(dir_ / "theirs.sig"));
    EXPECT_TRUE(verifier->VerifyDigest(digest.data(), digest.size(), theirs.data(), theirs.size()));
    const auto data = Bytes(program);
    // Verify hashes the data itself and has to agree with VerifyDigest, which was given a finished
    // digest.
    EXPECT_TRUE(verifier->Verify(data.data(), data.size(), theirs.data(), theirs.size()));
    // Not a version file's signature, nor one over other bytes, nor a digest of another length.
    Strong<IRsaSign> versionFiles = Key("public.der");
    // The key bytes are the same and the signature is good, so it is only the other scheme that
    // makes this fail.
    EXPECT_FALSE(versionFiles->Verify(data.data(), data.size(), theirs.data(), theirs.size()));
    Game::Sha256::Digest other = digest;
    other[0] ^= 1;
    EXPECT_FALSE(verifier->VerifyDigest(other.data(), other.size(), theirs.data(), theirs.size()));
    // A SHA-256 digest has 32 bytes, and the first 16 of the right one must not pass for it.
    EXPECT_FALSE(verifier->VerifyDigest(digest.data(), 16, theirs.data(), theirs.size()));

    const std::string privateKey = Read(dir_ / "key.der");
    // The private half needs the program scheme as well, or openssl would be told to check with a
    // hash and a salt that were not used.
    Strong<IRsaSign> signer = RsaSign::Create(reinterpret_cast<const std::uint8_t*>(privateKey.data()),
                                              privateKey.size(), SignatureScheme::kProgram);
    ASSERT_TRUE(signer);
    std::vector<std::uint8_t> ours;
    ASSERT_TRUE(signer->Sign(data.data(), data.size(), ours));
    dir_.write("ours.sig", std::string(ours.begin(), ours.end()));
    std::vector<std::string> verify = pss;
    verify.insert(verify.end(),
                  {"-verify", Path("public.pem"), "-signature", Path("ours.sig"), Path("program")});
    EXPECT_EQ(OpenSsl(verify), 0);
}

TEST_F(RsaSignTest, AVersionFileSignedByTheOpenSslCommandLineLoads) {
    // No Game.exe is written to the directory, so a successful load here says nothing about the
    // installed files.
    vf::Record record;
    record.name = "Game.exe";
    record.size = 3;
    const std::string payload = vf::Payload5("7.7.7", vf::Compress(vf::FolderList({{"bin\\", {record}}}, 5)));
    dir_.write("payload", payload);
    ASSERT_EQ(Dgst({"-sign", Path("key.pem"), "-out", Path("payload.sig"), Path("payload")}), 0);
    // The signature covers the payload alone, so the payload is signed first and the two are then
    // joined into the version file.
    dir_.write("Profiles/game.version", vf::File5(payload, Read(dir_ / "payload.sig")));
    const std::string key = Read(dir_ / "public.der");
    Strong<Game::IGameVersion> model =
        Game::LoadGameVersion5(nstl::string((dir_.path().string() + "/").c_str()), "Profiles/game.version", 0,
                               std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->GetVersion() == nstl::wstring(u"7.7.7"));
}

TEST_F(RsaSignTest, KeysThatDoNotServe) {
    EXPECT_FALSE(RsaSign::Create(nullptr, 0));
    // The right length is not enough: these 140 bytes are not DER.
    const std::string junk(140, 'k');
    EXPECT_FALSE(RsaSign::Create(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
    std::string truncated = Read(dir_ / "public.der");
    // The outer DER header still announces the full length, so with 139 bytes the key runs past
    // its end.
    truncated.pop_back();
    EXPECT_FALSE(RsaSign::Create(reinterpret_cast<const std::uint8_t*>(truncated.data()), truncated.size()));
    // A public key cannot sign.
    Strong<IRsaSign> publicOnly = Key("public.der");
    // The public key must load before the refusal below can count as one to sign.
    ASSERT_TRUE(publicOnly);
    std::vector<std::uint8_t> signature;
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_FALSE(publicOnly->Sign(data, sizeof data, signature));
    // An empty signature, passed as a null pointer with length 0, is answered with false.
    EXPECT_FALSE(publicOnly->Verify(data, sizeof data, nullptr, 0));
}

} // namespace
