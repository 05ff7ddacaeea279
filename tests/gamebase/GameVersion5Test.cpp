/*
 * Loads signed layout 5 version files and tests the reader that takes them apart. A sample folder
 * list is compressed, put into a payload, signed with a test key and written to a temporary
 * folder; the loader gets the matching public key and answers with a model or null. To reach the
 * checks behind the signature a test has to damage the payload first and sign it afterwards;
 * damage done after signing tests the signature itself. The last tests drive the block reader
 * alone over a memory stream.
 */
#include "gamebase/GameVersion5.h"

#include "gamebase/CreateGameVersion.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "gamebase/VersionReader.h"
#include "io/MemoryStream.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace vf = version_format;
using gamebase_testing::KeyPair;
using testing_support::TempDir;

const KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

const KeyPair& OtherKeys() {
    return gamebase_testing::OtherTestKeys();
}

using gamebase_testing::Sign;

std::string Sealed(const std::string& payload) {
    return vf::File5(payload, Sign(payload));
}

vf::Record MakeRecord(const std::string& name, std::uint32_t size, std::uint8_t flags) {
    vf::Record record;
    record.name = name;
    record.size = size;
    record.flags = flags;
    // Different fill bytes for the two digests, each 16 bytes long, so that a reader which swaps
    // them is noticed.
    record.fullDigest = std::string(16, 'F');
    record.quickDigest = std::string(16, 'Q');
    return record;
}

std::vector<vf::Folder> SampleFolders() {
    return {
        {"bin\\", {MakeRecord("Game.exe", 1000, 0x01), MakeRecord("Helper.dll", 20, 0x02)}},
        {"Data\\Textures\\", {MakeRecord("a.pak", 7, 0x03)}},
    };
}

std::string SampleFile(const std::string& version = "1.2.3") {
    return Sealed(vf::Payload5(version, vf::Compress(vf::FolderList(SampleFolders(), 5))));
}

class GameVersion5Test : public ::testing::Test {
protected:
    // Goes straight to the layout 5 loader in order to hand it a test key; the factory takes no
    // key and uses the built-in one.
    Strong<Game::IGameVersion> Load(const std::string& bytes, int mask = 0, const KeyPair& keys = Keys()) {
        dir_.write("Profiles/game.version", bytes);
        return Game::LoadGameVersion5(Root(), "Profiles/game.version", mask,
                                      std::span<const std::uint8_t>(keys.publicKey));
    }
    nstl::string Root() const { return nstl::string((dir_.path().string() + "/").c_str()); }

    TempDir dir_;
};

TEST_F(GameVersion5Test, ValidFileGivesTheModelInFileOrder) {
    Strong<Game::IGameVersion> model = Load(SampleFile());
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->GetVersion() == nstl::wstring(u"1.2.3"));
    EXPECT_EQ(model->GetContentCount(), 3);
    EXPECT_TRUE(model->GetRoot() == Root());
    const auto& folders = model->GetFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_STREQ(folders[0]->name.c_str(), "bin\\");
    EXPECT_STREQ(folders[1]->name.c_str(), "Data\\Textures\\");
    ASSERT_EQ(folders[0]->contents.size(), 2u);
    const auto* exe = dynamic_cast<const Game::Content5*>(folders[0]->contents[0].Get());
    ASSERT_NE(exe, nullptr);
    EXPECT_STREQ(exe->name.c_str(), "Game.exe");
    EXPECT_EQ(exe->size, 1000u);
    EXPECT_EQ(exe->GetFlags(), 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exe->fullDigest), 16), std::string(16, 'F'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exe->quickDigest), 16), std::string(16, 'Q'));
    EXPECT_STREQ(folders[1]->contents[0]->name.c_str(), "a.pak");
}

TEST_F(GameVersion5Test, MaskKeepsOnlyRecordsCarryingAllItsBits) {
    // The sample flags are 0x01, 0x02 and 0x03. Mask 1 keeps Game.exe and a.pak, mask 3 only
    // a.pak, as both bits are needed, and mask 4 nothing; even then the load succeeds and gives a
    // model with a count of 0.
    const struct {
        int mask;
        int kept;
    } cases[] = {{0, 3}, {1, 2}, {2, 2}, {3, 1}, {4, 0}};
    for (const auto& c : cases) {
        Strong<Game::IGameVersion> model = Load(SampleFile(), c.mask);
        ASSERT_TRUE(model) << c.mask;
        EXPECT_EQ(model->GetContentCount(), c.kept) << c.mask;
        int listed = 0;
        for (const auto& folder : model->GetFolders()) {
            for (const auto& record : folder->contents) {
                EXPECT_EQ(record->GetFlags() & c.mask, c.mask);
                ++listed;
            }
        }
        EXPECT_EQ(listed, c.kept) << c.mask;
    }
}

TEST_F(GameVersion5Test, CreateGameVersionChoosesTheLayoutByFormat) {
    dir_.write("v", "whatever");
    EXPECT_FALSE(Game::CreateGameVersion(3, Root(), "v", 0));
    EXPECT_FALSE(Game::CreateGameVersion(6, Root(), "v", 0));
    // The built-in key did not sign the tests' files.
    dir_.write("Profiles/game.version", SampleFile());
    EXPECT_FALSE(Game::CreateGameVersion(5, Root(), "Profiles/game.version", 0));
    EXPECT_FALSE(Game::LoadGameVersion5(Root(), "Profiles/missing.version", 0, Keys().publicKey));
}

TEST_F(GameVersion5Test, VersionTextEndsAtItsFirstNul) {
    // The explicit length of 8 carries the NUL and the text after it into the file; from a plain
    // literal only 2.0 would arrive.
    Strong<Game::IGameVersion> model = Load(SampleFile(std::string("2.0\0junk", 8)));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->GetVersion() == nstl::wstring(u"2.0"));
}

TEST_F(GameVersion5Test, BytesAfterTheSignatureAreIgnored) {
    EXPECT_TRUE(Load(SampleFile() + std::string("tail bytes\0\xff", 12)));
}

struct Rejected {
    const char* what;
    std::function<std::string()> file;
};

std::string WithFolders(const std::vector<vf::Folder>& folders) {
    return Sealed(vf::Payload5("1.0", vf::Compress(vf::FolderList(folders, 5))));
}

TEST_F(GameVersion5Test, FilesThatGiveNoModel) {
    const std::string payload = vf::Payload5("1.0", vf::Compress(vf::FolderList(SampleFolders(), 5)));
    const Rejected cases[] = {
        {"empty payload block", [] { return vf::File5("", Sign("")); }},
        {"empty signature block", [&] { return vf::File5(payload, ""); }},
        {"no signature block",
         [&] {
             std::string out;
             vf::PutBlock(out, payload);
             return out;
         }},
        {"payload block above the limit",
         [] {
             std::string out;
             // One above the limit that BlockLimitIsInclusive below pins down; the 64 bytes that
             // follow are also far fewer than announced.
             vf::PutU32(out, 0xA00001);
             return out + std::string(64, 'x');
         }},
        {"layout-4 magic under a valid signature",
         [] {
             // The magic is in place before the signing, so the signature fits and only the magic
             // can cause the refusal.
             return Sealed(vf::Payload5("1.0", vf::Compress(vf::FolderList(SampleFolders(), 5)), "ver4"));
         }},
        {"a folder without records",
         [] {
             auto folders = SampleFolders();
             folders.push_back({"Empty\\", {}});
             // The folder after the empty one has a record, which shows that the whole file is
             // refused and not just cut short at the gap.
             folders.push_back({"Later\\", {MakeRecord("x", 1, 0)}});
             return WithFolders(folders);
         }},
        {"changed payload byte",
         [&] {
             std::string file = vf::File5(payload, Sign(payload));
             // The payload follows the 4 bytes of its block length, so this hits payload byte 6,
             // after the signature was made.
             file[4 + 6] ^= 0x01;
             return file;
         }},
        {"changed signature byte",
         [&] {
             std::string file = vf::File5(payload, Sign(payload));
             file[file.size() - 10] ^= 0x40;
             return file;
         }},
        {"signed with another key", [&] { return vf::File5(payload, Sign(payload, OtherKeys())); }},
        {"content that does not inflate",
         [] { return Sealed(vf::Payload5("1.0", "not a zlib stream at all")); }},
        {"content inflating to a short list",
         [] {
             std::string list = vf::FolderList(SampleFolders(), 5);
             // Cut before compressing, so the content inflates without error and it is the list
             // that ends 3 bytes early.
             list.resize(list.size() - 3);
             return Sealed(vf::Payload5("1.0", vf::Compress(list)));
         }},
        {"record climbing out of the root",
         [] {
             // Folder and record name count together: from Data the first step up reaches the root
             // and the second leaves it.
             return WithFolders({{"Data\\", {MakeRecord("..\\..\\outside.txt", 1, 0)}}});
         }},
        {"folder climbing out of the root",
         [] {
             return WithFolders({{"..\\", {MakeRecord("x.txt", 1, 0)}}});
         }},
        {"absolute folder",
         [] {
             return WithFolders({{"/etc/", {MakeRecord("passwd", 1, 0)}}});
         }},
        {"drive folder",
         [] {
             return WithFolders({{"C:\\Windows\\", {MakeRecord("x.dll", 1, 0)}}});
         }},
    };
    for (const Rejected& c : cases)
        EXPECT_FALSE(Load(c.file())) << c.what;
}

TEST_F(GameVersion5Test, NamesThatStayInsideAfterCollapsingAreKept) {
    // The folder name collapses to bin, which lies below the root; steps up are refused only where
    // they lead out of it.
    EXPECT_TRUE(Load(WithFolders({{"Data\\..\\bin\\", {MakeRecord("x.txt", 1, 0)}}})));
}

TEST_F(GameVersion5Test, EveryTruncationGivesNoModel) {
    const std::string file = SampleFile();
    for (std::size_t length = 0; length < file.size(); ++length) {
        // Cutting only into the signature block's bytes still leaves it short.
        EXPECT_FALSE(Load(file.substr(0, length))) << length;
    }
    EXPECT_TRUE(Load(file));
}

TEST_F(GameVersion5Test, ResealedPayloadFlipsGiveAModelOrNone) {
    const std::string payload = vf::Payload5("1.0", vf::Compress(vf::FolderList(SampleFolders(), 5)));
    int loaded = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string changed = payload;
            changed[i] = static_cast<char>(changed[i] ^ mask);
            // Each changed payload is signed anew, so its damage reaches the parser. No single
            // result is demanded for a flip, but no model may come out with more records than the
            // 3 of the sample.
            Strong<Game::IGameVersion> model = Load(Sealed(changed));
            if (model) {
                ++loaded;
                EXPECT_LE(model->GetContentCount(), 3);
            }
        }
    }
    // Flips inside the version text or the digests still give a model; the magic never does.
    EXPECT_GT(loaded, 0);
}

TEST_F(GameVersion5Test, LoadingLeavesNothingInTheTemporaryFolder) {
    TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied, since setenv may invalidate the pointer from getenv; the variable belongs to the
    // whole process and is put back for later tests.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_TRUE(Load(SampleFile()));
    EXPECT_FALSE(Load(SampleFile().substr(0, 40)));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// ---- the block reader ----

TEST(VersionReaderTest, BlockLimitIsInclusive) {
    // 0xA00000 is 10 MiB and still allowed, one byte more is not. Length 0 reads as an empty block
    // here, although a version file with an empty payload gives no model.
    const struct {
        std::uint32_t length;
        bool ok;
    } cases[] = {{0, true}, {1, true}, {0xA00000, true}, {0xA00001, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        Strong<CMemoryStream> stream(new CMemoryStream);
        std::string head;
        vf::PutU32(head, c.length);
        stream->Write(head.data(), head.size());
        // The block's bytes are there only when the length is allowed; a refused length reads nothing more.
        if (c.ok) {
            std::vector<char> body(c.length, 'b');
            stream->Write(body.data(), body.size());
        }
        // Writing leaves the stream at its end, so it is rewound before the reader starts.
        stream->Seek(0);
        Game::VersionReader reader(*stream);
        std::vector<std::uint8_t> block;
        EXPECT_EQ(reader.ReadBlock(block), c.ok) << c.length;
        if (c.ok) {
            EXPECT_EQ(block.size(), c.length);
        }
    }
}

TEST(VersionReaderTest, AShortReadFailsEveryLaterRead) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write("\x01\x02\x03", 3);
    // The two writes form one run of 8 bytes. The first number takes 01 to 04, across the seam and
    // low byte first, which gives 0x04030201.
    stream->Write("\x04\x05\x06\x07\x08", 5);
    stream->Seek(0);
    Game::VersionReader reader(*stream);
    std::uint32_t value = 0;
    EXPECT_TRUE(reader.ReadU32(value));
    EXPECT_EQ(value, 0x04030201u);
    std::uint8_t big[8];
    // Only 4 bytes are left for the 8 wanted. The failure sticks: the single byte asked for next
    // is refused too, so a caller may read several fields and look at ok() once at the end.
    EXPECT_FALSE(reader.Read(big, sizeof big));
    std::uint8_t one = 0;
    EXPECT_FALSE(reader.ReadU8(one));
    EXPECT_FALSE(reader.ok());
}

} // namespace
