/*
 * Loads layout 4 version files, whose payload is sealed by its SHA-1 at the end, and checks which
 * ones give a model. Each test assembles a payload from sample folders, adds the hash, writes the
 * result to a temporary folder and loads it through the factory, which answers with a model or
 * null. Damaged files either keep a hash that no longer fits or are sealed again after the change,
 * so that the checks behind the hash are reached. Some damage must also leave a report, which the
 * tests capture.
 */
#include "gamebase/GameVersion4.h"

#include "gamebase/CreateGameVersion.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

namespace vf = version_format;
using testing_support::ReportCapture;
using testing_support::TempDir;

constexpr char kInvalid[] = "Invalid game.version format";

std::string Sha1(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

vf::Record MakeRecord(const std::string& name, std::uint32_t size, std::uint32_t crc, std::uint8_t flags) {
    vf::Record record;
    record.name = name;
    record.size = size;
    record.crc = crc;
    record.flags = flags;
    return record;
}

std::vector<vf::Folder> SampleFolders() {
    return {
        {"bin\\", {MakeRecord("Game.exe", 1000, 0xDEADBEEF, 0x01), MakeRecord("Helper.dll", 20, 7, 0x02)}},
        {"Data\\", {MakeRecord("a.pak", 7, 0x12345678, 0x00)}}};
}

std::string SamplePayload(const std::string& version = "4.0.1") {
    return vf::Payload4(version, vf::Compress(vf::FolderList(SampleFolders(), 4)));
}

// Hashes the payload as it is given, so a test that alters it first and seals it afterwards gets
// past the hash check.
std::string Sealed(const std::string& payload) {
    return vf::File4(payload, Sha1(payload));
}

class GameVersion4Test : public ::testing::Test {
protected:
    Strong<Game::IGameVersion> Load(const std::string& bytes, int mask = 0) {
        dir_.write("Profiles/game.version", bytes);
        return Game::CreateGameVersion(4, Root(), "Profiles/game.version", mask);
    }
    nstl::string Root() const { return nstl::string((dir_.path().string() + "/").c_str()); }

    TempDir dir_;
};

TEST_F(GameVersion4Test, ValidFileGivesTheModel) {
    Strong<Game::IGameVersion> model = Load(Sealed(SamplePayload()));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->GetVersion() == nstl::wstring(u"4.0.1"));
    EXPECT_EQ(model->GetContentCount(), 3);
    ASSERT_EQ(model->GetFolders().size(), 2u);
    const auto* exe = dynamic_cast<const Game::Content4*>(model->GetFolders()[0]->contents[0].Get());
    ASSERT_NE(exe, nullptr);
    EXPECT_STREQ(exe->name.c_str(), "Game.exe");
    EXPECT_EQ(exe->size, 1000u);
    EXPECT_EQ(exe->crc, 0xDEADBEEFu);
    EXPECT_EQ(exe->GetFlags(), 0x01);
    // Of the flags 0x01, 0x02 and 0x00 only the one of Helper.dll has the bit of mask 2.
    EXPECT_EQ(Load(Sealed(SamplePayload()), 2)->GetContentCount(), 1);
}

TEST_F(GameVersion4Test, FilesTooShortOrWithAnImpossibleHashLengthAreReported) {
    const std::string good = Sealed(SamplePayload());
    // The last 4 bytes of the file hold the hash length, low byte first. A file of S bytes leaves
    // at most S - 8 for the hash: in the last row S is 20 and the length 0x0D is 13, one more than
    // 12; in the row before, 8 bytes leave 0 and the length is 1.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"3 bytes", "abc"},
        {"4 bytes", "abcd"},
        {"7 bytes", std::string("abc\0\0\0\0", 7)},
        {"negative hash length", good.substr(0, good.size() - 4) + std::string("\xEC\0\0\0", 4)},
        {"hash length above the file", std::string(8, '\0').replace(4, 1, "\x01")},
        {"hash length one above S - 8", std::string(20, '\0').replace(16, 1, "\x0D")},
    };
    for (const auto& c : cases) {
        ReportCapture reports;
        EXPECT_FALSE(Load(c.file)) << c.what;
        EXPECT_TRUE(reports.contains(kInvalid)) << c.what;
    }
}

TEST_F(GameVersion4Test, DamagedFilesGiveNoModel) {
    const std::string payload = SamplePayload();
    const struct {
        const char* what;
        std::function<std::string()> file;
    } cases[] = {
        {"payload byte changed",
         [&] {
             std::string file = Sealed(payload);
             file[10] ^= 0x04;
             return file;
         }},
        {"hash of other bytes", [&] { return vf::File4(payload, Sha1(payload + "x")); }},
        {"hash of 16 bytes", [&] { return vf::File4(payload, Sha1(payload).substr(0, 16)); }},
        {"no hash", [&] { return vf::File4(payload, ""); }},
        {"layout-5 magic",
         [] {
             std::string payload5 = SamplePayload();
             // Turns ver4 into ver5 before the sealing, so the hash fits and the magic alone is
             // wrong.
             payload5[3] = '5';
             return Sealed(payload5);
         }},
        {"version string of 4096 bytes", [] { return Sealed(SamplePayload(std::string(4096, '9'))); }},
        {"empty version string", [] { return Sealed(SamplePayload("")); }},
        {"a folder without records",
         [] {
             auto folders = SampleFolders();
             folders.insert(folders.begin() + 1, vf::Folder{"Empty\\", {}});
             return Sealed(vf::Payload4("1", vf::Compress(vf::FolderList(folders, 4))));
         }},
        {"a record climbing out of the root",
         [] {
             // From Data the first step up leads to the root and the second one above it.
             return Sealed(vf::Payload4(
                 "1", vf::Compress(vf::FolderList({{"Data\\", {MakeRecord("..\\..\\x", 1, 1, 0)}}}, 4))));
         }},
        {"record name of 4096 bytes",
         [] {
             return Sealed(
                 vf::Payload4("1", vf::Compress(vf::FolderList(
                                       {{"Data\\", {MakeRecord(std::string(4096, 'n'), 1, 1, 0)}}}, 4))));
         }},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Load(c.file())) << c.what;
}

TEST_F(GameVersion4Test, VersionOf4095BytesIsAccepted) {
    Strong<Game::IGameVersion> model = Load(Sealed(SamplePayload(std::string(4095, '9'))));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->GetVersion().size(), 4095u);
}

TEST_F(GameVersion4Test, AHeaderLongerThanThePayloadIsReported) {
    std::string payload = "ver4";
    // The payload is 11 bytes in all, 4 of magic, 4 of length and 3 of text. Its hash is right, so
    // the refusal comes from the length in the header.
    vf::PutU32(payload, 200); // a version string that runs past the payload
    payload += "1.0";
    ReportCapture reports;
    EXPECT_FALSE(Load(Sealed(payload)));
    EXPECT_TRUE(reports.contains(kInvalid));
}

TEST_F(GameVersion4Test, EveryTruncationGivesNoModel) {
    const std::string file = Sealed(SamplePayload());
    ReportCapture reports; // the short ones report; keep the output quiet
    // At each cut other bytes come to stand at the end and are read as the hash length, so this
    // tries many lengths as well as many file sizes.
    for (std::size_t length = 0; length < file.size(); ++length)
        EXPECT_FALSE(Load(file.substr(0, length))) << length;
}

TEST_F(GameVersion4Test, ResealedPayloadFlipsGiveAModelOrNone) {
    const std::string payload = SamplePayload();
    ReportCapture reports;
    int loaded = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The low bit, the high bit and all bits of each byte are flipped in turn and the payload
        // is sealed again, so the parser meets the damage. Either outcome is accepted for a single
        // flip; the load just has to return.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string changed = payload;
            changed[i] = static_cast<char>(changed[i] ^ mask);
            if (Load(Sealed(changed)))
                ++loaded;
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(GameVersion4Test, TheHashIsComputedWithoutATemporaryFile) {
    TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_TRUE(Load(Sealed(SamplePayload())));
    // This hash has the right length of 20 bytes but the wrong value, so the refused load goes
    // through the computation too.
    EXPECT_FALSE(Load(vf::File4(SamplePayload(), std::string(20, 'h'))));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

} // namespace
