/*
 * Runs the make-game-version program as a separate process on a small installation and judges it
 * by its exit code, its output and the file it writes. Each test starts with a fresh key pair;
 * Make then signs a version file for the installation with the private half, and Check or
 * LoadGameVersion5 reads it back with the public half. The tests that expect damage change an
 * installed file between the two steps. An exit code of 0 means intact, 1 a damaged file, and 2 a
 * version file that was not accepted.
 */
#include "gamebase/GameVersion5.h"
#include "gamebase/RunProgram.h"
#include "io/ZipWriter.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using gamebase_testing::RunProgram;
using gamebase_testing::RunResult;
using testing_support::TempDir;

// The publisher's tool run on an installation of a few files, as the demo run and the check tests use it.
class MakeGameVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_.write("bin/Game.exe", std::string(5000, 'g'));
        game_.write("bin/Helper.dll", "helper");
        game_.write("Data/Textures/Rock.dds", std::string(40000, 'r'));
        zip_testing::Archive archive;
        archive.entries.push_back({"inside.txt", std::string(3000, 'i')});
        game_.write("Data/sounds.zip", zip_testing::Build(archive));
        game_.write("readme.txt", "read me");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its keys.
        ASSERT_EQ(Tool({"keygen", Key("private.der"), Key("public.der")}).exitCode, 0);
    }

    RunResult Tool(const std::vector<std::string>& arguments) {
        // The captured output and the keys live in keys_, outside the installation. Inside game_
        // they would be extra files there and could upset the expected count of 5 records.
        return RunProgram(testing_support::StandInPath("make-game-version").string(), arguments,
                          keys_ / "tool.out");
    }
    std::string Key(const std::string& name) const { return (keys_ / name).string(); }
    std::string Root() const { return game_.path().string(); }
    std::string VersionFile() const { return (game_ / "Profiles/game.version").string(); }

    RunResult Make(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"make",   "--key", Key("private.der"), "--version", "1.4.2",
                                              "--full", "bin/*", "--minimum",        "*.exe"};
        // Extra options go in before the two positional arguments, the root and the version file.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(Root());
        arguments.push_back(VersionFile());
        return Tool(arguments);
    }
    // The version file is named relative to the root here, while Make gives its full path. Another
    // public key can be named to try a file against a key that did not sign it.
    RunResult Check(std::vector<std::string> extra = {}, const std::string& key = "public.der") {
        std::vector<std::string> arguments = {"check", "--key", Key(key)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(Root());
        arguments.push_back("Profiles/game.version");
        return Tool(arguments);
    }

    TempDir game_;
    TempDir keys_;
};

TEST_F(MakeGameVersionTest, KeygenWritesThePublicHalfIn140Bytes) {
    EXPECT_EQ(TempDir::read(Key("public.der")).size(), 140u);
    // The DER length of a private key can vary by a few bytes with its numbers, so only a lower
    // bound is tested.
    EXPECT_GT(TempDir::read(Key("private.der")).size(), 500u);
}

TEST_F(MakeGameVersionTest, MadeFileHoldsTheInstallationInStoredForm) {
    ASSERT_EQ(Make().exitCode, 0);
    const std::string key = TempDir::read(Key("public.der"));
    Strong<Game::IGameVersion> model =
        Game::LoadGameVersion5(nstl::string((Root() + "/").c_str()), "Profiles/game.version", 0,
                               std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->GetVersion() == nstl::wstring(u"1.4.2"));
    // The version file itself is left out.
    EXPECT_EQ(model->GetContentCount(), 5);
    std::map<std::string, std::uint8_t> flags;
    for (const auto& folder : model->GetFolders())
        for (const auto& record : folder->contents)
            flags[std::string(folder->name.c_str()) + record->name.c_str()] = record->GetFlags();
    const std::map<std::string, std::uint8_t> expected = {
        {"readme.txt", 0},
        {"Data\\sounds.zip", 0},
        {"Data\\Textures\\Rock.dds", 0},
        {"bin\\Game.exe", Game::kFlagFullDigest | Game::kFlagMinimumClient},
        {"bin\\Helper.dll", Game::kFlagFullDigest},
    };
    EXPECT_EQ(flags, expected);
}

TEST_F(MakeGameVersionTest, CheckAnswersAsTheLauncherWould) {
    ASSERT_EQ(Make().exitCode, 0);
    RunResult intact = Check();
    EXPECT_EQ(intact.exitCode, 0);
    EXPECT_EQ(intact.output, "version 1.4.2 records 5 result 0\n");

    std::string rock(40000, 'r');
    // Only the last byte changes and the size stays 40000, so the check has to notice the content
    // and not the length.
    rock.back() = 'R';
    game_.write("Data/Textures/Rock.dds", rock);
    RunResult damaged = Check();
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.output,
              "version 1.4.2 records 5 result 4 path " + Root() + "/Data\\Textures\\Rock.dds\n");
    // Progressive mode checks only the minimum client.
    EXPECT_EQ(Check({"--progressive"}).exitCode, 0);

    ASSERT_EQ(Tool({"keygen", Key("other.der"), Key("other-public.der")}).exitCode, 0);
    // Rock.dds is still damaged, which alone would give 1. The 2 shows that the wrong key is
    // reported as such and not as a damaged file.
    RunResult foreign = Check({}, "other-public.der");
    EXPECT_EQ(foreign.exitCode, 2);
}

TEST_F(MakeGameVersionTest, Layout4RoundTrip) {
    // Both commands must be told the layout, since without the option they work with layout 5.
    ASSERT_EQ(Make({"--layout", "4"}).exitCode, 0);
    RunResult intact = Check({"--layout", "4"});
    EXPECT_EQ(intact.exitCode, 0);
    EXPECT_EQ(intact.output, "version 1.4.2 records 5 result 0\n");
    // The new text has the same six bytes of length, so again only the content differs.
    game_.write("bin/Helper.dll", "HELPER");
    RunResult damaged = Check({"--layout", "4"});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.output.find("result 5 path "), std::string::npos);
    // A layout-4 file is no layout-5 file.
    EXPECT_EQ(Check().exitCode, 2);
}

} // namespace
