// The publisher fixture the patch road's tests stand on: its patches, applied by the applier stand-in
// through a job file the launcher writes, must turn the installation into each newer release exactly,
// every applier must pass the launcher's own check against its signed version file, and the server
// must answer the launcher's patch client with the whole chain.

#include "support/PublisherFixture.h"

#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/patch/HttpPatchClient.h"
#include "launcher/update/patch/PatchJob.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "platform/Process.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::PublisherFixture;
using testing_support::PublisherOptions;
using testing_support::TempDir;

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// Read from the launcher's own string table, so the server can be set up with the same version
// this build reports.
std::string OwnLauncherVersion() {
    return StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion)).c_str();
}

// The job of one patch, written from inside bin as the launcher writes it, then run by the installed
// applier from bin.
std::optional<std::uint32_t> ApplyWithStandin(const PublisherFixture& publisher,
                                              const PublisherFixture::Patch& patch) {
    MultiPatch set;
    PatchDescription description;
    description.version = Wide(patch.to);
    // Paths in the job are relative to bin, the applier's working folder: a file x of release
    // 1.0.1 becomes ../Patches/1.0.1/x.
    const std::string folder = "../Patches/" + patch.to + "/";
    for (const std::string& file : patch.files) {
        // The version file has its own field in the description, and the applier is left out
        // because it is the program that runs the job. The other files are listed as patches in
        // the order the publisher gives them.
        if (file == "game.version")
            description.gameVersionFile = Wide(folder + file);
        else if (file != "Upkeeper.exe")
            description.patchFiles.push_back(Wide(folder + file));
    }
    set.patches.push_back(description);
    // The files must be in place before the applier starts. Without an overwrite option, fs::copy
    // throws if a file already exists, so a patch can be copied only once per installation.
    fs::copy(patch.content, publisher.patchesFolder() / patch.to, fs::copy_options::recursive);

    Strong<AppParams> params(new AppParams);
    params->patchesPath = u"../Patches/";
    // The current folder belongs to the whole process. It is put back before the result is looked
    // at, so the early return does not leave later code inside bin.
    const fs::path previous = fs::current_path();
    fs::current_path(publisher.gameBin());
    const bool written = WritePatchingCmd(nullptr, *params, set);
    fs::current_path(previous);
    if (!written)
        return std::nullopt;

    // The argument list includes the program itself as its first entry. No value is returned when
    // the job could not be written or the applier could not be started, which keeps both apart
    // from an exit code.
    platform::ProcessStartInfo info;
    info.program = (publisher.gameBin() / "Upkeeper.exe").string();
    info.arguments = {info.program, "../Patches/patching.cmd"};
    info.workingFolder = publisher.gameBin().string();
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    if (!process)
        return std::nullopt;
    process.Wait();
    return process.ExitCode();
}

int CheckInstallation(const PublisherFixture& publisher) {
    // The variable must be set, since the path of the public key is built from it.
    const char* build = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    testing_support::StandIn tool = testing_support::StandIn::Start(
        testing_support::StandInPath("make-game-version"),
        {"check", "--key", (fs::path(build) / "keys/version-public.der").string(), publisher.game().string(),
         "Profiles/game.version"},
        false);
    const std::optional<std::uint32_t> code = tool.Wait();
    // A tool that ended without an exit code becomes -1, so it cannot be taken for the 0 of a
    // passed check.
    return code ? static_cast<int>(*code) : -1;
}

class PublisherFixtureTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no publisher is built when there is
        // no key to sign its files with.
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "the build was given the publisher's key: no development key to sign with";
    }
};

// The parameter decides whether the publisher makes patches with optional parts.
class PublisherPatches : public PublisherFixtureTest, public testing::WithParamInterface<bool> {};

TEST_P(PublisherPatches, PatchesTurnTheInstallationIntoEachReleaseAndEveryApplierIsVouchedFor) {
    TempDir dir;
    PublisherOptions options;
    options.optionalParts = GetParam();
    PublisherFixture publisher(dir.path(), options);
    ASSERT_EQ(publisher.patches().size(), 2u);
    EXPECT_EQ(CheckInstallation(publisher), 0);
    EXPECT_TRUE(fs::exists(publisher.game() / "Data/Retired.dat"));

    // The patches build on each other: each one is applied to the installation the previous one
    // left, so the order of the list matters.
    for (const PublisherFixture::Patch& patch : publisher.patches()) {
        SCOPED_TRACE(patch.to);
        EXPECT_EQ(patch.optionalFiles.size(), options.optionalParts ? 1u : 0u);
        const nstl::wstring applier = Wide((patch.content / "Upkeeper.exe").string());
        const nstl::wstring versionFile = Wide((patch.content / "game.version").string());
        EXPECT_TRUE(IsUpkeeperSigned(applier, versionFile, Wide(patch.to)));
        // The same applier and version file are refused for the version the patch starts from,
        // which shows that the check is bound to the target version and not just to a valid
        // signature.
        EXPECT_FALSE(IsUpkeeperSigned(applier, versionFile, Wide(patch.from)));

        // Comparing with an optional 0 makes a job that never ran fail here too.
        ASSERT_EQ(ApplyWithStandin(publisher, patch), std::optional<std::uint32_t>(0));
        for (const std::string& path : publisher.ReleaseFiles(patch.to)) {
            if (path != "bin/Upkeeper.exe") {
                EXPECT_EQ(TempDir::read(publisher.game() / path), publisher.ReleaseFile(patch.to, path))
                    << path;
            }
        }
        EXPECT_EQ(TempDir::read(publisher.game() / "Profiles/game.version"),
                  TempDir::read(publisher.release(patch.to) / "Profiles/game.version"));
        EXPECT_EQ(CheckInstallation(publisher), 0);
    }
    // The loop above looks only at files a release contains and would not notice a leftover one.
    // This file was there before the first patch and must have been deleted on the way.
    EXPECT_FALSE(fs::exists(publisher.game() / "Data/Retired.dat"));
}

// Bool() gives false and then true, and the names must be unique and free of punctuation to be
// valid in a test name.
INSTANTIATE_TEST_SUITE_P(Parts, PublisherPatches, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithOptionalParts" : "SinglePart";
                         });

// Listens to the client's five events and keeps what the test needs after the polling ends. Each
// event ends the wait, but only a result fills the chain, so any other ending fails the comparison
// instead of running into the time limit.
class Endings : public RefCounter {
public:
    explicit Endings(IPatchServer& client) {
        client.resultEvent.Connect<&Endings::OnResult>(this);
        client.doneEvent.Connect<&Endings::OnDone>(this);
        client.launcherOutdatedEvent.Connect<&Endings::OnOther>(this);
        client.serverErrorEvent.Connect<&Endings::OnError>(this);
        client.logicErrorEvent.Connect<&Endings::OnError>(this);
    }
    // Copies the texts out as one "version torrent" string per patch, so nothing of the list is
    // needed after the call.
    void OnResult(PatchInfos* patches, bool isOld) {
        ended = true;
        old = isOld;
        for (const Strong<PatchInfo>& info : patches->patches)
            chain.push_back(std::string(StrProc::ToAnsi(info->patchedTo).c_str()) + " " +
                            std::string(StrProc::ToAnsi(info->torrentFile).c_str()));
    }
    void OnDone() { ended = true; }
    void OnOther() { ended = true; }
    void OnError(int) { ended = true; }

    bool ended = false;
    // Starts as true, so the test's expectation of false holds only if a result really delivered
    // it.
    bool old = true;
    std::vector<std::string> chain;
};

TEST_F(PublisherFixtureTest, TheServerAnswersThePatchClientWithTheWholeChain) {
    TempDir dir;
    PublisherOptions options;
    // Both sides then agree on the launcher version, so the answer can be the chain and not a call
    // to update the launcher.
    options.launcherVersion = OwnLauncherVersion();
    PublisherFixture publisher(dir.path(), options);
    publisher.StartServer();

    ServerConfig config;
    config.host = "127.0.0.1";
    config.basePath = PublisherFixture::kPatchServerPath;
    config.port = publisher.port();
    config.timeout = 30000;
    config.hostType = ServerConfig::kPatchServer;
    Strong<HttpPatchClient> client = HttpPatchClient::Create(config, u"1.0.0");
    Strong<Endings> endings(new Endings(*client));
    ASSERT_TRUE(client->Start());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The client makes progress only through Update. The loop ends on an event, when the client
    // has nothing more to do, or after 60 seconds; the checks below tell these apart.
    while (!endings->ended && std::chrono::steady_clock::now() < limit && client->Update(0))
        std::this_thread::yield();
    EXPECT_FALSE(endings->old); // the first version is patched, not reinstalled
    EXPECT_EQ(endings->chain,
              (std::vector<std::string>{"1.0.1 torrents/1.0.1.torrent", "1.0.2 torrents/1.0.2.torrent"}));

    publisher.StartSeeders();
    for (testing_support::StandIn& seeder : publisher.seeders())
        EXPECT_TRUE(seeder.IsRunning());
}

} // namespace
