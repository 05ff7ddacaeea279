/*
 * Tests the state behind the launcher's update of itself: it fetches the torrent, downloads the
 * files and starts the program that arrived. The first tests check the command line, the game root
 * and the folder lookup as plain functions. Then signed releases are written to a download folder,
 * some are spoiled, and the start command shows whether the program runs or the page is told of an
 * error. The program in these releases is a recorder that writes its arguments beside itself,
 * which proves the start. The last test goes the whole way over a loopback server.
 */
#include "launcher/update/selfupdate/LauncherDownloadState.h"

#include "../../transfer/TorrentFakes.h"
#include "../../transfer/TorrentTestSupport.h"
#include "LauncherDownloadRig.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionFloor.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/selfupdate/LauncherDownloadFiles.h"
#include "support/LauncherRelease.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace launcher_download_test;
using step_test::ManualTimers;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// ---- the command line of a downloaded launcher ----

struct CommandCase {
    const char* name;
    // 1 gives /update and 2 gives /reinstall; the table shows 0 and 3 giving no command at all.
    int mode;
    const char16_t* program;
    bool uac;
    const char16_t* key;
    std::vector<std::string> argv; // the program, then its arguments; empty: nothing is started
    const char* folder;
};

class DownloadedLauncherCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DownloadedLauncherCommandTest, TheProgramAndItsArguments) {
    const CommandCase& c = GetParam();
    const LaunchCommand command =
        BuildDownloadedLauncherCommand(c.mode, c.program, u"/games/Talvor", c.uac, c.key);
    if (c.argv.empty()) {
        EXPECT_TRUE(command.program.empty());
        EXPECT_TRUE(command.arguments.empty());
        return;
    }
    EXPECT_EQ(Narrow(command.program), Narrow(c.program));
    EXPECT_EQ(Narrow(command.folder), c.folder);
    EXPECT_EQ(Narrow(command.authKey), Narrow(c.key)) << "the key goes with the command, off its arguments";
    std::vector<std::string> argv{Narrow(command.program)};
    for (const nstl::wstring& argument : command.arguments)
        argv.push_back(Narrow(argument));
    EXPECT_EQ(argv, c.argv);
}

const char16_t kInBin[] = u"/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin/Launcher.exe";
const char16_t kNoSubFolder[] = u"/games/Talvor/Patches/Temp/LAU0A1B.tmp/Launcher.exe";
const char* const kBinFolder = "/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin";

// In both layouts the expected folder is the one that holds the program. The key changes the
// arguments in no case; it is compared with the command's authKey. otherMode sets the elevation
// flag and a key as well, to show that neither brings a command about by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadedLauncherCommandTest,
    ::testing::Values(
        CommandCase{"update",
                    1,
                    kInBin,
                    false,
                    u"",
                    {"/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin/Launcher.exe", "/update", "/games/Talvor"},
                    kBinFolder},
        CommandCase{
            "reinstall",
            2,
            kInBin,
            false,
            u"",
            {"/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin/Launcher.exe", "/reinstall", "/games/Talvor"},
            kBinFolder},
        CommandCase{"otherMode", 3, kInBin, true, u"KEY", {}, ""},
        CommandCase{"noMode", 0, kInBin, false, u"", {}, ""},
        CommandCase{
            "uacAndKey",
            1,
            kInBin,
            true,
            u"0123abcd",
            {"/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin/Launcher.exe", "/update", "/games/Talvor", "/UAC"},
            kBinFolder},
        // A key that would add switches of its own is never among the arguments.
        CommandCase{
            "keyWithABlank",
            2,
            kInBin,
            false,
            u"a b /update",
            {"/games/Talvor/Patches/Temp/LAU0A1B.tmp/bin/Launcher.exe", "/reinstall", "/games/Talvor"},
            kBinFolder},
        CommandCase{"noSubFolder",
                    1,
                    kNoSubFolder,
                    false,
                    u"",
                    {"/games/Talvor/Patches/Temp/LAU0A1B.tmp/Launcher.exe", "/update", "/games/Talvor"},
                    "/games/Talvor/Patches/Temp/LAU0A1B.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two parts are taken off the end, the program and its folder. For /bin/Launcher.exe that leaves
// the root, which must come back as "/"; a blank inside a folder name is kept.
TEST(GameRootTest, TwoLevelsAboveTheProgram) {
    EXPECT_EQ(Narrow(GameRootOf(u"/games/Talvor/bin/Launcher.exe")), "/games/Talvor");
    EXPECT_EQ(Narrow(GameRootOf(u"/games/My Game/bin/Launcher.exe")), "/games/My Game");
    EXPECT_EQ(Narrow(GameRootOf(u"/bin/Launcher.exe")), "/");
    EXPECT_EQ(Narrow(GameRootOf(u"Launcher.exe")), "");
}

TEST(LauncherFolderTest, TheLastSubFolderInNameOrder) {
    TempDir dir;
    EXPECT_EQ(Narrow(LauncherDownloadState::FindLauncherFolder(Wide(dir.path()))), "");
    dir.write("Launcher.torrent", "t");
    dir.write("zzz.exe", "x");
    EXPECT_EQ(Narrow(LauncherDownloadState::FindLauncherFolder(Wide(dir.path()))), "")
        << "files do not count";
    // The order is that of the bytes, where capitals come before small letters: Alpha, Zed, bin.
    // Without regard to case Zed would be last, so this set tells the two orders apart. The
    // folders are made in another order, which must not matter.
    for (const char* folder : {"Zed", "bin", "Alpha"})
        fs::create_directories(dir / folder);
    EXPECT_EQ(Narrow(LauncherDownloadState::FindLauncherFolder(Wide(dir.path()))), "bin");
    // A folder that does not exist is answered like one without sub folders, with no exception to
    // catch.
    EXPECT_EQ(Narrow(LauncherDownloadState::FindLauncherFolder(Wide(dir / "missing"))), "");
}

TEST(LauncherDownloadRegistrationTest, CommandTwentySevenHundredMakesTheContainer) {
    RegisterLauncherDownload();
    const ContainerFactory* factory = Activities::FindContainerFactory(PageCommand::kLauncherDownload);
    ASSERT_NE(factory, nullptr);
    ThreadDialog dialog;
    Strong<IState> state = (*factory)(StepContext{&dialog, nullptr});
    EXPECT_NE(dynamic_cast<LauncherDownloadState*>(state.Get()), nullptr);
    // Without parameters there is no server to ask: refused, nothing sent.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kLauncherDownload, u""));
    EXPECT_FALSE(state->HandleMessage(PageCommand::kLauncherDownloadFiles, u""));
    EXPECT_FALSE(state->HandleMessage(7777, u""));
    EXPECT_TRUE(dialog.Names().empty());
    // The registry outlives the test, so an empty factory is put back for the tests that run after
    // it in this process.
    Activities::SetContainerFactory(PageCommand::kLauncherDownload, {});
}

// ---- starting the downloaded launcher ----

struct Keys {
    TempDir dir;
    std::vector<std::uint8_t> publicKey;
};

// Makes each pair at its first use and keeps it until the process ends, as several tests and table
// entries share them. Pair 0 is the one whose public key the state is given, pair 1 a stranger's.
// `which` has to be 0 or 1.
const Keys& KeysOf(int which) {
    static Keys pairs[2];
    Keys& keys = pairs[which];
    // If making a pair fails, publicKey stays empty, which callers assert against, and the next
    // call tries again. The private key stays in the folder as a file, since the release helpers
    // take its path.
    if (keys.publicKey.empty() &&
        testing_support::MakeVersionKeyPair(keys.dir / "private.der", keys.dir / "public.der")) {
        const std::string bytes = TempDir::read(keys.dir / "public.der");
        keys.publicKey.assign(bytes.begin(), bytes.end());
    }
    return keys;
}

// The start recorder as a launcher release newer than any this test could run as.
std::string RecorderRelease(const std::string& version = "99.0") {
    return testing_support::WithVersionMark(testing_support::ReadProgram(StandInPath("start_recorder")),
                                            version);
}

// The arguments a started start_recorder wrote beside itself ("<program>.args"), or another of its
// records of NUL-terminated entries; empty until it has.
std::vector<std::string> RecordedArguments(const fs::path& program, const char* record = ".args") {
    const std::string bytes = TempDir::read(program.string() + record);
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        arguments.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

// One start command and the release it meets. A case without a `change` leaves the release as it
// was signed, and `filesStep` false leaves the state with no files step to tell it where the
// download lies.
struct RunCase {
    const char* name;
    const char16_t* text;
    std::function<void(const fs::path& download)> change; // after the release was signed
    bool filesStep;
    bool uac;
    const char16_t* key;
    bool started;
    std::vector<std::string> tail; // the arguments after the program
    const char* program = "bin/Launcher.exe";
};

class RunDownloadedLauncherTest : public ::testing::TestWithParam<RunCase> {};

// Every release starts out genuine. Where a case has a `change`, it is applied afterwards, so a
// refusal can be put down to that change.
TEST_P(RunDownloadedLauncherTest, StartsOnlyAGenuineLauncherAndEndsTheDialogOnlyThen) {
    const RunCase& c = GetParam();
    ASSERT_FALSE(KeysOf(0).publicKey.empty());
    InOwnInstallation installation;
    const fs::path download = installation.Root() / "Patches/Temp/LAU0A1B.tmp";
    ASSERT_TRUE(
        testing_support::WriteLauncherRelease(download, RecorderRelease(), KeysOf(0).dir / "private.der"));
    if (c.change)
        c.change(download);

    Strong<AppParams> params(new AppParams);
    params->uac = c.uac;
    params->authKey = c.key;
    ThreadDialog dialog;
    LauncherDownloadSetup setup;
    setup.versionKey = KeysOf(0).publicKey;
    // A fixed path in place of the test program's own, from which the expected root /games/Talvor
    // follows by going two levels up.
    setup.ownPath = [] { return nstl::wstring(u"/games/Talvor/bin/Launcher.exe"); };
    Strong<LauncherDownloadState> state(new LauncherDownloadState(&dialog, params.Get(), setup));
    // The files step as 2701 leaves it: its torrent lies in the download folder.
    Strong<torrent_test::FakeSession> session(new torrent_test::FakeSession);
    Strong<LauncherDownloadFiles::LauncherDownloadFilesView> view(
        new LauncherDownloadFiles::LauncherDownloadFilesView(&dialog));
    if (c.filesStep) {
        state->SetFilesStep(LauncherDownloadFiles::LauncherDownloadFilesFunctor::Create(
                                view.Get(), session.Get(), Wide(download / "Launcher.torrent"))
                                .Get());
    }

    // The command counts as handled even when the launcher is refused, so the return value says
    // nothing about the start; the dialog and the recorder's file do.
    EXPECT_TRUE(state->HandleMessage(PageCommand::kRunDownloadedLauncher, c.text));
    const fs::path program = download / c.program;
    if (c.started) {
        EXPECT_EQ(dialog.page.endResults, std::vector<int>{kDialogResultCancel});
        EXPECT_TRUE(dialog.Names().empty());
        // The launcher runs as a process of its own and writes the record in its own time, hence
        // the wait rather than a single look.
        ASSERT_TRUE(torrent_test::WaitFor([&] { return fs::exists(program.string() + ".args"); }));
        std::vector<std::string> expected{program.string()};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(RecordedArguments(program), expected);
        // The key reaches the new launcher in its environment alone, where only the player can read it.
        const std::vector<std::string> environment = RecordedArguments(program, ".environ");
        const std::string handedOver = std::string(kAuthKeyVariable) + "=" + Narrow(c.key);
        // Counts whole entries of the form name=key. With no key the entry must not be there at
        // all, not even with nothing after the equals sign.
        EXPECT_EQ(std::count(environment.begin(), environment.end(), handedOver),
                  std::u16string(c.key).empty() ? 0 : 1);
        struct stat info {};
        ASSERT_EQ(::stat(program.c_str(), &info), 0);
        EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "the download's program was made runnable";
        return;
    }
    EXPECT_FALSE(fs::exists(program.string() + ".args"));
    // Mode 3 starts nothing and reports no error, yet ends the dialog as a start does. The other
    // cases that get here were refused, and the dialog must stay open with the error.
    if (std::u16string(c.text) == u"3") {
        EXPECT_EQ(dialog.page.endResults, std::vector<int>{kDialogResultCancel});
        EXPECT_TRUE(dialog.Names().empty());
    } else {
        EXPECT_TRUE(dialog.page.endResults.empty()) << "the dialog stays: no launcher would run";
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{"LauncherDownload.OnTorrentError"});
    }
}

void Rewrite(const fs::path& file, const std::string& bytes) {
    // Removing first makes a new file instead of writing over the old one, whose permissions then
    // do not matter. The stream is a temporary and closes at the end of its statement, so the
    // bytes are in the file on return.
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunDownloadedLauncherTest,
    ::testing::Values(RunCase{"update", u"1", {}, true, false, u"", true, {"/update", "/games/Talvor"}},
                      RunCase{"reinstallElevatedWithKey",
                              u"2",
                              {},
                              true,
                              true,
                              u"key with blank",
                              true,
                              {"/reinstall", "/games/Talvor", "/UAC"}},
                      RunCase{"nothingToStart", u"3", {}, true, false, u"", false, {}},
                      RunCase{"noFilesStep", u"1", {}, false, false, u"", false, {}},
                      RunCase{"programMissing",
                              u"1",
                              [](const fs::path& d) { fs::remove(d / "bin/Launcher.exe"); },
                              true,
                              false,
                              u"",
                              false,
                              {}},
                      RunCase{"signedWithAnotherKey",
                              u"1",
                              [](const fs::path& d) {
                                  ASSERT_FALSE(KeysOf(1).publicKey.empty());
                                  // The program stays as it was and just the signature changes
                                  // hands: the version file is written anew with the private key
                                  // of pair 1, which does not belong to the public key the state
                                  // was given.
                                  ASSERT_TRUE(testing_support::WriteVersionFile(
                                      d, d / "bin/game.version", KeysOf(1).dir / "private.der"));
                              },
                              true,
                              false,
                              u"",
                              false,
                              {}},
                      // Files straight in the download folder: the launcher is started from there.
                      RunCase{"noSubFolder",
                              u"1",
                              [](const fs::path& d) {
                                  // bin is removed last, as fs::remove takes only an empty folder,
                                  // and it has to go: a sub folder left there would be found as
                                  // the launcher's folder.
                                  fs::rename(d / "bin/Launcher.exe", d / "Launcher.exe");
                                  fs::rename(d / "bin/game.version", d / "game.version");
                                  fs::remove(d / "bin");
                              },
                              true,
                              false,
                              u"",
                              true,
                              {"/update", "/games/Talvor"},
                              "Launcher.exe"},
                      RunCase{"anotherProgramBeside",
                              u"1",
                              [](const fs::path& d) {
                                  std::ofstream(d / "bin/RAdizo.exe") << "#!/bin/sh\n";
                                  // Signed again with the right key after the program was added,
                                  // so neither an outdated version file nor a foreign signature
                                  // can be what stops the start; the extra program beside the
                                  // launcher is.
                                  ASSERT_TRUE(testing_support::WriteVersionFile(
                                      d, d / "bin/game.version", KeysOf(0).dir / "private.der"));
                              },
                              true,
                              false,
                              u"",
                              false,
                              {}},
                      RunCase{"olderLauncher",
                              u"1",
                              [](const fs::path& d) {
                                  // A complete release with the right signature whose program
                                  // carries the mark 0.9, so its age is the one thing against it.
                                  ASSERT_TRUE(testing_support::WriteLauncherRelease(
                                      d, RecorderRelease("0.9"), KeysOf(0).dir / "private.der"));
                              },
                              true,
                              false,
                              u"",
                              false,
                              {}},
                      RunCase{"digestMismatch",
                              u"1",
                              [](const fs::path& d) {
                                  std::string bytes = TempDir::read(d / "bin/Launcher.exe");
                                  // Flips one bit in the middle. The length stays the same and the
                                  // version file is left alone, so the digest is what gives the
                                  // change away.
                                  bytes[bytes.size() / 2] ^= 0x01;
                                  Rewrite(d / "bin/Launcher.exe", bytes);
                              },
                              true,
                              false,
                              u"",
                              false,
                              {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The installed game version as the version model would give it.
class InstalledVersion final : public Game::IGameVersion {
public:
    explicit InstalledVersion(const char16_t* version) : version_(version) {}
    const nstl::wstring& GetVersion() const override { return version_; }
    const nstl::vector<Strong<Game::GameFolder>>& GetFolders() const override { return folders_; }
    int GetContentCount() const override { return 0; }
    void SetMask(int) override {}
    int CheckFiles(nstl::string&, bool, std::stop_token) override { return Game::kCheckMatch; }
    const nstl::string& GetRoot() const override { return root_; }

private:
    nstl::wstring version_;
    nstl::vector<Strong<Game::GameFolder>> folders_;
    nstl::string root_;
};

// At file scope since the loader is set as a plain function, which has no place for a case's
// value. The test sets it before each case, and a null pointer is a value with its own meaning.
const char16_t* gInstalledGame = u"";

// None: no installed version file loads.
Strong<Game::IGameVersion> LoadInstalledGame(int, const nstl::wstring&, const nstl::wstring&) {
    if (gInstalledGame == nullptr)
        return nullptr;
    return Strong<Game::IGameVersion>(new InstalledVersion(gInstalledGame));
}

// A release whose version file names an older game than the installed one, or than the installation's
// floor when the installed version file does not load, would take the installation back: it is not
// started. The release names 1.0.0.0.
TEST(RunDownloadedLauncherGameVersionTest, NeverBelowTheInstalledGame) {
    ASSERT_FALSE(KeysOf(0).publicKey.empty());
    const struct {
        const char16_t* installed;
        const char* floor; // "" for no record
        bool started;
    } cases[] = {{u"1.0.0.1", "", false},     {u"1.0", "", true},     {u"0.9.12", "", true},
                 {nullptr, "1.0.0.1", false}, {nullptr, "1.0", true}, {nullptr, "", true}};
    SetGameVersionLoader(&LoadInstalledGame);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed ? StrProc::ToAnsi(nstl::wstring(c.installed)).c_str() : c.floor);
        gInstalledGame = c.installed;
        // A new installation for each case, so a floor raised for one cannot bear on the next.
        InOwnInstallation installation;
        if (*c.floor != '\0') {
            ASSERT_TRUE(
                Game::VersionFloor(nstl::string(installation.Root().string().c_str())).Raise(c.floor));
        }
        const fs::path download = installation.Root() / "Patches/Temp/LAU0A1B.tmp";
        ASSERT_TRUE(testing_support::WriteLauncherRelease(download, RecorderRelease(),
                                                          KeysOf(0).dir / "private.der"));
        Strong<AppParams> params(new AppParams);
        // The floor was recorded under this root, so the state has to be given the same one.
        // ownPath names another place and serves for the command line.
        params->rootPath = Wide(installation.Root() / "");
        ThreadDialog dialog;
        LauncherDownloadSetup setup;
        setup.versionKey = KeysOf(0).publicKey;
        setup.ownPath = [] { return nstl::wstring(u"/games/Talvor/bin/Launcher.exe"); };
        Strong<LauncherDownloadState> state(new LauncherDownloadState(&dialog, params.Get(), setup));
        Strong<torrent_test::FakeSession> session(new torrent_test::FakeSession);
        Strong<LauncherDownloadFiles::LauncherDownloadFilesView> view(
            new LauncherDownloadFiles::LauncherDownloadFilesView(&dialog));
        state->SetFilesStep(LauncherDownloadFiles::LauncherDownloadFilesFunctor::Create(
                                view.Get(), session.Get(), Wide(download / "Launcher.torrent"))
                                .Get());
        EXPECT_TRUE(state->HandleMessage(PageCommand::kRunDownloadedLauncher, u"1"));
        const fs::path program = download / "bin/Launcher.exe";
        if (c.started) {
            EXPECT_EQ(dialog.page.endResults, std::vector<int>{kDialogResultCancel});
            EXPECT_TRUE(torrent_test::WaitFor([&] { return fs::exists(program.string() + ".args"); }));
        } else {
            EXPECT_TRUE(dialog.page.endResults.empty());
            EXPECT_EQ(dialog.Names(), std::vector<std::string>{"LauncherDownload.OnTorrentError"});
            EXPECT_FALSE(fs::exists(program.string() + ".args"));
        }
    }
    // The loader is set for the whole process; left in place it would answer for tests that run
    // later.
    SetGameVersionLoader(nullptr);
}

// ---- the whole road on the loopback rig ----

TEST(LauncherDownloadRoadTest, TorrentFilesAndStartFromTheUpdateServer) {
    ASSERT_FALSE(KeysOf(0).publicKey.empty());
    InOwnInstallation installation;
    const TempDir& dir = installation.Dir();
    const fs::path www = dir / "www";
    ASSERT_TRUE(testing_support::WriteLauncherRelease(www, RecorderRelease(), KeysOf(0).dir / "private.der"));
    // Made after the release was written, as the torrent describes the files that lie there at
    // that moment. It lands in the same folder, from which the server hands out both.
    dir.write("www/Launcher.torrent", testing_support::MakeLauncherTorrent(www, {}));
    StandIn server = StandIn::Start(StandInPath("update_server"), {"--root", www.string()});

    Strong<AppParams> params(new AppParams);
    // Relative to the current folder, which is the installation's bin, so downloads go below the
    // root that DownloadFolders searches later.
    params->rootPath = u"../";
    params->server.host = "127.0.0.1";
    params->server.port = server.port();
    params->server.basePath = "/";
    params->server.timeout = 30000;
    ManualTimers timers;
    ThreadDialog dialog;
    LauncherDownloadSetup setup;
    // ownPath is left unset here, unlike in the tests above, so the root in the arguments comes
    // from the running test program.
    setup.versionKey = KeysOf(0).publicKey;
    // The function refers to `server` and is called while the state works, so the server has to be
    // made before the state and outlive it.
    setup.sessionConfig = [&] {
        TorrentSessionConfig config = torrent_test::LoopbackConfig();
        config.webSeeds = {"http://127.0.0.1:" + std::to_string(server.port()) + "/"};
        return config;
    };
    Strong<LauncherDownloadState> state(new LauncherDownloadState(&dialog, params.Get(), setup));

    // Two fetches of the torrent: each keeps it in a folder of its own.
    for (int run = 0; run < 2; ++run) {
        // Without this the second run would find the finish event of the first one, and PumpTimer
        // would return before a single firing.
        dialog.page.events.clear();
        ASSERT_TRUE(state->HandleMessage(PageCommand::kLauncherDownload, u""));
        EXPECT_EQ(state->GetId(), StateId::kLauncherDownloadTorrent);
        ASSERT_TRUE(PumpTimer(timers, TimerId::kLauncherDownloadTorrent,
                              [&] { return dialog.Saw("LauncherDownload.OnFinishTorrentDownload"); }));
    }
    const std::vector<fs::path> folders = DownloadFolders(installation.Root());
    ASSERT_EQ(folders.size(), 2u);
    for (const fs::path& folder : folders)
        EXPECT_EQ(TempDir::read(folder / "Launcher.torrent"), TempDir::read(www / "Launcher.torrent"));

    ASSERT_TRUE(state->HandleMessage(PageCommand::kLauncherDownloadFiles, u""));
    EXPECT_EQ(state->GetId(), StateId::kLauncherDownloadFiles);
    ASSERT_TRUE(PumpTimer(timers, TimerId::kLauncherDownloadFiles,
                          [&] { return dialog.Saw("LauncherDownload.OnFinishFilesDownload"); }));
    // The files went into the folder of the last fetch.
    const fs::path program = folders[0] / "bin/Launcher.exe";
    // The folders are sorted by name, which tells nothing about their age, so the one that
    // received the program is taken as the last fetch's. The next check then makes sure that the
    // other one has no bin folder.
    const fs::path latest = fs::exists(program) ? folders[0] : folders[1];
    EXPECT_FALSE(fs::exists((latest == folders[0] ? folders[1] : folders[0]) / "bin"));
    EXPECT_EQ(TempDir::read(latest / "bin/game.version"), TempDir::read(www / "bin/game.version"));

    dialog.page.events.clear();
    EXPECT_TRUE(state->HandleMessage(PageCommand::kRunDownloadedLauncher, u"1"));
    EXPECT_EQ(dialog.page.endResults, std::vector<int>{kDialogResultCancel});
    const fs::path started = latest / "bin/Launcher.exe";
    ASSERT_TRUE(torrent_test::WaitFor([&] { return fs::exists(started.string() + ".args"); }));
    const std::vector<std::string> arguments = RecordedArguments(started);
    // The program, the mode and the root. The size is asserted first because the entries are read
    // by index below.
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(fs::canonical(arguments[0]), fs::canonical(started));
    EXPECT_EQ(arguments[1], "/update");
    // The game root is the one the running program lies in.
    EXPECT_EQ(arguments[2], fs::read_symlink("/proc/self/exe").parent_path().parent_path().string());
    EXPECT_TRUE(dialog.AllOnThisThread());
}

} // namespace
