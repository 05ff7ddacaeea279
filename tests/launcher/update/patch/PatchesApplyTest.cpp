#include "launcher/update/patch/PatchesApply.h"

#include "../CheckFakes.h"
#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "gamebase/VersionFloor.h"
#include "io/Md5.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "support/FileSizeLimit.h"
#include "support/PlayerRights.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace vf = version_format;
using gamebase_testing::KeyPair;
using testing_support::TempDir;

const KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

const KeyPair& OtherKeys() {
    return gamebase_testing::OtherTestKeys();
}

std::string Md5Of(const std::string& bytes) {
    MD5Context md5;
    MD5Init(md5);
    MD5Update(md5, bytes.data(), bytes.size());
    MD5Final(md5);
    return std::string(reinterpret_cast<const char*>(md5.digest), 16);
}

// A layout-5 version file of `version` recording one applier entry, signed with `keys`.
std::string VersionFile(const std::string& version, const std::string& folder, const std::string& name,
                        const std::string& applier, const KeyPair& keys = Keys()) {
    vf::Record record;
    record.name = name;
    record.size = static_cast<std::uint32_t>(applier.size());
    record.fullDigest = Md5Of(applier);
    vf::Record other;
    other.name = "game.bin";
    other.size = 3;
    const std::string payload =
        vf::Payload5(version, vf::Compress(vf::FolderList({{"Data\\", {other}}, {folder, {record}}}, 5)));
    return gamebase_testing::SignedFile5(payload, keys);
}

nstl::wstring Wide(const fs::path& path) {
    return StrProc::ToWide(path.string().c_str());
}

std::span<const std::uint8_t> Key() {
    return std::span<const std::uint8_t>(Keys().publicKey);
}

TEST(UpkeeperCheck, AcceptsOnlyAnApplierItsSignedVersionFileRecords) {
    TempDir dir;
    const std::string applier = "\x7f"
                                "ELF the applier's bytes";
    const fs::path exe = dir.write("p/Upkeeper.exe", applier);
    struct Case {
        const char* name;
        std::string versionFile;
        bool accepted;
    };
    const Case cases[] = {
        {"recorded", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier), true},
        {"recorded in another case and separator", VersionFile("1.0.2", "BIN/", "upkeeper.EXE", applier),
         true},
        {"another version", VersionFile("1.0.1", "bin\\", "Upkeeper.exe", applier), false},
        {"not listed", VersionFile("1.0.2", "bin\\", "Launcher.exe", applier), false},
        {"listed in another folder", VersionFile("1.0.2", "tools\\", "Upkeeper.exe", applier), false},
        {"other bytes of the same size",
         VersionFile("1.0.2", "bin\\", "Upkeeper.exe",
                     "\x7f"
                     "ELF the applier's bytez"),
         false},
        {"other size", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier + "x"), false},
        {"signed by another key", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier, OtherKeys()), false},
        {"no version file", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "p/game.version";
        fs::remove(file);
        if (!c.versionFile.empty())
            dir.write("p/game.version", c.versionFile);
        EXPECT_EQ(IsUpkeeperSigned(Wide(exe), Wide(file), u"1.0.2", Key()), c.accepted);
    }
    // The built-in key did not sign the test's file.
    dir.write("p/game.version", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier));
    EXPECT_FALSE(IsUpkeeperSigned(Wide(exe), Wide(dir / "p/game.version"), u"1.0.2"));
}

class PatchesApplyFixture : public testing::Test {
protected:
    PatchesApplyFixture() {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "Patches/p");
        fs::copy_file(testing_support::StandInPath("upkeeper_standin"), dir / "Patches/p/Upkeeper.exe");
        applier = TempDir::read(dir / "Patches/p/Upkeeper.exe");
        dir.write("Patches/p/game.version", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier));
        dir.write("Patches/p/x.patch", "put data/new.bin 3\nnew");
        params->patchesPath = Wide(dir / "Patches/");
        params->rootPath = Wide(dir / "");
        patchSet->upkeeperPath = Wide(dir / "Patches/p/Upkeeper.exe");
        patchSet->upkeeperVersionFile = Wide(dir / "Patches/p/game.version");
        patchSet->upkeeperVersion = u"1.0.2";
        PatchDescription d;
        d.version = u"1.0.2";
        d.gameVersionFile = Wide(dir / "Patches/p/game.version");
        d.patchFiles.push_back(Wide(dir / "Patches/p/x.patch"));
        patchSet->patches.push_back(d);
        ProgressiveDownloadMode() = false;
        ManualPatchFlags() = 0;
        // A job is handed over from a known installed version only: it is put on record.
        model->version = u"1.0.1";
        check_test::LoadedModel() = model.Get();
        SetGameVersionLoader(&check_test::LoadModel);
    }
    ~PatchesApplyFixture() override {
        SetGameVersionLoader(nullptr);
        check_test::LoadedModel() = nullptr;
    }

    bool Start() {
        Strong<PatchesApplyView> view(new PatchesApplyView(&dialog));
        Strong<PatchesApplyFunctor> functor =
            PatchesApplyFunctor::Create(view.Get(), params.Get(), patchSet.Get(), Wide(dir / "bin/"), Key());
        EXPECT_TRUE(functor);
        return functor && functor->Start();
    }

    fs::path Installed() const { return dir / "bin/Upkeeper.exe"; }
    fs::path Job() const { return dir / "Patches/patching.cmd"; }

    // The patch set is refused: the patch road ends with its error event, as the download's own check
    // ends it, and nothing is handed over.
    void ExpectRefused() { ExpectNothingHandedOver("Patching.OnTorrentError"); }
    // The applier could not be put in place.
    void ExpectNotInstalled() { ExpectNothingHandedOver("Launcher.OnAccessRightsError"); }

    void ExpectNothingHandedOver(const char* event) {
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{event});
        EXPECT_TRUE(dialog.events.empty() || dialog.events[0].data.empty());
        EXPECT_TRUE(dialog.handOver.empty());
        EXPECT_FALSE(fs::exists(Job()));
        EXPECT_FALSE(Game::VersionFloor(StrProc::ToAnsi(params->rootPath)).LastHandOver());
    }

    TempDir dir;
    std::string applier;
    Strong<check_test::FakeGameVersion> model{new check_test::FakeGameVersion};
    step_test::RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
    Strong<CumulativePatch> patchSet{new CumulativePatch};
};

TEST_F(PatchesApplyFixture, InstallsTheCheckedApplierRunnableAndHandsTheJobOver) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(dialog.events.empty());
    EXPECT_EQ(dialog.handOver, Job().string());
    EXPECT_EQ(TempDir::read(Installed()), applier);
    struct stat info {};
    ASSERT_EQ(::stat(Installed().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // Nothing but the applier is left in bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1);

    // The handed-over job starts the installed copy, which applies it.
    platform::ProcessStartInfo info2;
    info2.program = Installed().string();
    info2.arguments = {info2.program, dialog.handOver, "-authkey", "KEY"};
    info2.workingFolder = (dir / "bin").string();
    std::error_code error;
    platform::Process run = platform::Process::Start(info2, error);
    ASSERT_TRUE(run.valid()) << error.message();
    run.Wait();
    EXPECT_EQ(run.ExitCode(), 0u);
    EXPECT_EQ(TempDir::read(dir / "data/new.bin"), "new");
}

TEST_F(PatchesApplyFixture, AnApplierItsVersionFileDoesNotVouchForIsNeverInstalled) {
    dir.write("Patches/p/game.version", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier + "tampered"));
    EXPECT_FALSE(Start());
    ExpectRefused();
    EXPECT_FALSE(fs::exists(Installed()));
}

// The applier's version comes from the server's unsigned tree: a genuine older release's applier and
// version file never take an installed 1.0.3 back to 1.0.2, nor does a job lead from 1.0.2 to 1.0.2.
TEST_F(PatchesApplyFixture, AnApplierOfAnOlderVersionThanTheInstalledOneIsNeverInstalled) {
    for (const char16_t* installedVersion : {u"1.0.3", u"1.0.2", u"1.0.1"}) {
        model->version = installedVersion;
        params->ResetGameVersion();
        dialog = step_test::RecordingDialog();
        fs::remove_all(dir / "bin");
        fs::remove_all(dir / "Personal");
        fs::create_directories(dir / "bin");
        const bool older = nstl::wstring(installedVersion) == nstl::wstring(u"1.0.1");
        EXPECT_EQ(Start(), older);
        if (!older) {
            ExpectRefused();
            EXPECT_FALSE(fs::exists(Installed()));
        } else {
            EXPECT_EQ(TempDir::read(Installed()), applier);
        }
    }
}

// The applier installs each description's version file, the last one as the installation's own: every
// one of them must be the publisher's, name its description's version, and the versions must rise from
// the installed one (or the floor above it), whichever road made the set.
TEST_F(PatchesApplyFixture, EveryVersionFileOfTheJobIsCheckedBeforeAnythingIsInstalled) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const auto second = [this](const std::string& version, const std::string& file) {
        dir.write("Patches/q/game.version", file);
        dir.write("Patches/q/y.patch", "put data/other.bin 3\nnew");
        PatchDescription d;
        d.version = StrProc::ToWide(version.c_str());
        d.gameVersionFile = Wide(dir / "Patches/q/game.version");
        d.patchFiles.push_back(Wide(dir / "Patches/q/y.patch"));
        patchSet->patches.push_back(d);
    };
    const Case cases[] = {
        {"a later description with an older release's signed file",
         [&] { second("1.0.3", VersionFile("1.0.1", "bin\\", "Upkeeper.exe", applier)); }},
        {"a later description with bytes that are no version file",
         [&] { second("1.0.3", std::string(300, 'x')); }},
        {"a later description signed by another key",
         [&] { second("1.0.3", VersionFile("1.0.3", "bin\\", "Upkeeper.exe", applier, OtherKeys())); }},
        {"a later description that does not rise",
         [&] { second("1.0.2", VersionFile("1.0.2", "bin\\", "Upkeeper.exe", applier)); }},
        {"a description without a version file", [this] { patchSet->patches[0].gameVersionFile.clear(); }},
        {"a job that does not rise above the floor",
         [this] { ASSERT_TRUE(Game::VersionFloor(StrProc::ToAnsi(params->rootPath)).Raise("1.0.2")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "Personal");
        fs::remove_all(dir / "Patches/q");
        patchSet->patches.resize(1);
        patchSet->patches[0].gameVersionFile = Wide(dir / "Patches/p/game.version");
        dialog = step_test::RecordingDialog();
        c.spoil();
        EXPECT_FALSE(Start());
        ExpectRefused();
        EXPECT_FALSE(fs::exists(Installed()));
        EXPECT_FALSE(Game::VersionFloor(StrProc::ToAnsi(params->rootPath)).LastHandOver());
    }
}

// What the job starts from, where it leads and the room it needs are on record before the applier gets
// it; a job that could not be written leaves no hand-over on record.
TEST_F(PatchesApplyFixture, TheHandOverIsOnRecordBeforeTheApplierGetsTheJob) {
    dir.write("Patches/q/game.version", VersionFile("1.0.3", "bin\\", "Upkeeper.exe", applier));
    PatchDescription d;
    d.version = u"1.0.3";
    d.gameVersionFile = Wide(dir / "Patches/q/game.version");
    patchSet->patches.push_back(d);

    ASSERT_TRUE(Start());
    const Game::VersionFloor floor(StrProc::ToAnsi(params->rootPath));
    const std::optional<Game::HandOverRecord> record = floor.LastHandOver();
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->installed.c_str(), "1.0.1");
    EXPECT_STREQ(record->target.c_str(), "1.0.3");
    // The room the job needs goes with it: a later start that finds the job did not lead to its version
    // holds the disk to it.
    EXPECT_EQ(record->roomNeeded,
              static_cast<std::uint64_t>(
                  std::ceil(PatchesApplyFunctor::kRoomMargin *
                            static_cast<double>(applier.size() + fs::file_size(dir / "Patches/p/x.patch")))));
    EXPECT_STREQ(floor.Recorded().c_str(), "1.0.1");

    // The job's folder cannot be made: nothing is handed over, and nothing new is on record.
    Game::VersionFloor(StrProc::ToAnsi(params->rootPath)).ClearHandOver();
    dialog = step_test::RecordingDialog();
    fs::remove_all(dir / "bin");
    fs::create_directories(dir / "bin");
    dir.write("blocked", "a file where the job's folder would be");
    params->patchesPath = Wide(dir / "blocked/Patches/");
    EXPECT_FALSE(Start());
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"Launcher.OnAccessRightsError"});
    EXPECT_TRUE(dialog.handOver.empty());
    EXPECT_FALSE(floor.LastHandOver());
    EXPECT_STREQ(floor.Recorded().c_str(), "1.0.1");
}

// Nothing says what the installation holds (no version file loads, no floor): the hand-over could not be
// held to anything, so there is none.
TEST_F(PatchesApplyFixture, NoJobIsHandedOverFromAnUnknownVersion) {
    check_test::LoadedModel() = nullptr;
    EXPECT_FALSE(Start());
    ExpectRefused();
}

TEST_F(PatchesApplyFixture, NoApplierPathIsAnError) {
    patchSet->upkeeperPath.clear();
    EXPECT_FALSE(Start());
    ExpectNotInstalled();
}

TEST_F(PatchesApplyFixture, ARunningApplierInBinIsLeftAsItIs) {
    fs::copy_file(testing_support::StandInPath("upkeeper_standin"), Installed());
    dir.write("bin/upkeeper-hang", "");
    const std::string before = TempDir::read(Installed());
    testing_support::StandIn running = testing_support::StandIn::Start(Installed(), {"-version"}, false);
    // The start returns once the program runs from that file; "upkeeper-hang" keeps it running.
    ASSERT_TRUE(running.IsRunning());
    EXPECT_FALSE(Start());
    ExpectNotInstalled();
    running.Stop();
    EXPECT_EQ(TempDir::read(Installed()), before);
}

// The free space the step sees, as the test sets it.
class SetFreeSpace final : public IFreeSpaceSource {
public:
    explicit SetFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~SetFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::uint64_t bytes;
};

// Nobody is left to tell the player once the applier has the job: a disk without room for the patches
// (their bytes and the applier's, with the margin) is named with the room needed instead of the hand-over,
// and nothing is installed or written.
TEST_F(PatchesApplyFixture, TooLittleRoomOnTheDiskIsNamedInsteadOfTheHandOver) {
    const auto room = static_cast<std::uint64_t>(
        std::ceil(PatchesApplyFunctor::kRoomMargin *
                  static_cast<double>(applier.size() + fs::file_size(dir / "Patches/p/x.patch"))));
    params->rootPath = Wide(dir.path().string() + "/");
    struct Case {
        const char* name;
        std::uint64_t free;
        bool handedOver;
    };
    const Case cases[] = {
        {"a full disk", 0, false}, {"exactly the room", room, false}, {"a byte more", room + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = step_test::RecordingDialog();
        SetFreeSpace space(c.free);
        EXPECT_EQ(Start(), c.handedOver);
        if (c.handedOver) {
            EXPECT_TRUE(dialog.events.empty());
            continue;
        }
        ASSERT_EQ(dialog.events.size(), 1u);
        EXPECT_EQ(dialog.events[0].name, "Launcher.OnDiskSpaceError");
        EXPECT_EQ(dialog.events[0].data, std::vector<std::string>{std::to_string(room)});
        EXPECT_TRUE(dialog.handOver.empty());
        EXPECT_FALSE(fs::exists(Job()));
        EXPECT_FALSE(fs::exists(Installed()));
    }
}

// Free space that runs out after the first look, as when another program fills the disk meanwhile.
class ShrinkingFreeSpace final : public IFreeSpaceSource {
public:
    ShrinkingFreeSpace() { SetFreeSpaceSource(this); }
    ~ShrinkingFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override {
        return looks++ == 0 ? std::uint64_t{1} << 40 : 0;
    }
    int looks = 0;
};

// The disk fills between the look and the copy of the applier: the copy fails, and the page hears of the
// full disk, not of folder rights.
TEST_F(PatchesApplyFixture, ACopyThatFailsOnAFullDiskIsTheDiskSpaceError) {
    params->rootPath = Wide(dir.path().string() + "/");
    int code = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        4096,
        [&] {
            ShrinkingFreeSpace space;
            const bool started = Start();
            const std::vector<std::string> names = dialog.Names();
            return !started && names == std::vector<std::string>{"Launcher.OnDiskSpaceError"} &&
                           dialog.events[0].data.size() == 1 && !fs::exists(Installed()) && !fs::exists(Job())
                       ? 0
                       : 1;
        },
        &code));
    EXPECT_EQ(code, 0);
}

// The folders the installation holds, as the version file names them, the applier's and the job's: one
// this account cannot write would stop the applier midway, so it is named instead of the hand-over.
TEST_F(PatchesApplyFixture, FoldersTheAccountCannotWriteAreNamedInsteadOfTheHandOver) {
    Strong<check_test::FakeGameVersion> model(new check_test::FakeGameVersion);
    model->version = u"1.0.1";
    model->AddFolder("Data\\Packs\\");
    model->AddFolder("Data\\Missing\\");
    model->AddFolder("bin\\");
    check_test::LoadedModel() = model.Get();
    SetGameVersionLoader(&check_test::LoadModel);
    params->rootPath = Wide(dir.path().string() + "/");
    fs::create_directories(dir / "Data/Packs");
    // Readable for everyone, as an installation is: given to another user, it still lets the player in.
    fs::permissions(dir.path(), fs::perms(0755));
    struct Case {
        const char* name;
        std::vector<std::string> others; // given to another user
    };
    const Case cases[] = {{"a folder the version file names", {"Data/Packs"}},
                          {"the applier's folder", {"bin"}},
                          {"the job's folder", {"Patches"}},
                          {"the root and another", {"", "Data/Packs"}},
                          {"none", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = step_test::RecordingDialog();
        params->ResetGameVersion();
        fs::remove(Installed());
        testing_support::PlayerRights player;
        if (!player.active())
            GTEST_SKIP() << "playing a player's account needs root";
        for (const std::string& folder : c.others)
            ASSERT_TRUE(testing_support::GiveToOtherUser(dir / folder));
        const bool started = Start();
        for (const std::string& folder : c.others)
            ASSERT_EQ(::lchown((dir / folder).c_str(), 0, 0), 0);
        EXPECT_EQ(started, c.others.empty());
        if (c.others.empty()) {
            EXPECT_FALSE(dialog.handOver.empty());
            continue;
        }
        std::vector<std::string> named;
        for (const std::string& folder : c.others)
            named.push_back(folder.empty() ? dir.path().string() : (dir / folder).string());
        ASSERT_EQ(dialog.events.size(), 1u);
        EXPECT_EQ(dialog.events[0].name, "Launcher.OnAccessRightsError");
        EXPECT_EQ(dialog.events[0].data, named);
        EXPECT_TRUE(dialog.handOver.empty());
        EXPECT_FALSE(fs::exists(Job()));
        EXPECT_FALSE(fs::exists(Installed()));
    }
    SetGameVersionLoader(nullptr);
    check_test::LoadedModel() = nullptr;
}

TEST_F(PatchesApplyFixture, ALockedApplierInBinIsLeftAsItIs) {
    dir.write("bin/Upkeeper.exe", "old applier");
    std::error_code error;
    platform::FileLock lock = platform::FileLock::Acquire(Installed().string(), error);
    ASSERT_TRUE(lock.valid()) << error.message();
    EXPECT_FALSE(Start());
    ExpectNotInstalled();
    EXPECT_EQ(TempDir::read(Installed()), "old applier");
}

} // namespace
