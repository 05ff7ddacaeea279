// The end of a self-update: each switch against an installation tree, with the page events and the
// whole tree afterwards; files held by another program, running programs and a full disk.

#include "launcher/update/selfupdate/LauncherUpdate.h"

#include "gamebase/VersionFloor.h"
#include "io/FileMove.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "platform/Process.h"
#include "support/FileSizeLimit.h"
#include "support/LauncherRelease.h"
#include "support/PlayerRights.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::RecordingDialog;
using testing_support::TempDir;

// The lengths matter to the disk space cases: 12 bytes here and 16 in the old version file make
// the 28 bytes that a reinstall copies aside.
constexpr char kOldLauncher[] = "old launcher";
// Plain text that does not load as a signed version file, so by default the installed version sets
// no lower limit for the update.
constexpr char kOldVersion[] = "old version file";
constexpr char kNewLauncher[] = "new launcher, a little longer";
// Stands for the download's signed version file, whose bytes each run makes anew.
constexpr char kNewVersion[] = "<the downloaded version file>";
// The one download folder of the fixture, relative to the game folder. The cases treat a folder
// directly inside "Patches/Temp" as the sort that may be deleted.
constexpr char kDownload[] = "Patches/Temp/LAU1F2E.tmp";
constexpr char kNewGame[] = "1.0.2";

// The publisher's key pair of these tests.
struct Keys {
    // Holds both key files for as long as the pair is in use, because the signing helpers read the
    // private key from disk.
    TempDir dir;
    std::vector<std::uint8_t> publicKey;
    fs::path privateKey;
};

// Makes the pair on the first call and keeps it for the whole run. If making it fails, the public
// key stays empty, the next call tries again, and SignRelease reports the failure.
const Keys& TestKeys() {
    static Keys keys;
    if (keys.publicKey.empty()) {
        keys.privateKey = keys.dir / "private.der";
        if (testing_support::MakeVersionKeyPair(keys.privateKey, keys.dir / "public.der")) {
            const std::string bytes = TempDir::read(keys.dir / "public.der");
            keys.publicKey.assign(bytes.begin(), bytes.end());
        }
    }
    return keys;
}

// The download's release signed again over what it holds now, with the program's bytes.
void SignRelease(const TempDir& dir, const std::string& program, const std::string& version = kNewGame,
                 const std::string& game = "game") {
    // An ASSERT in a helper ends just the helper; the test goes on but is marked as failed.
    ASSERT_FALSE(TestKeys().publicKey.empty());
    // Writes the program and its version file into the download folder. Files already lying there
    // are covered by the new signature, so a case that wants an extra file signed must write it
    // first.
    ASSERT_TRUE(testing_support::WriteLauncherRelease(dir / game / kDownload, program, TestKeys().privateKey,
                                                      version));
}

// A version file of the publisher's naming `version`, in place of the installed one.
void InstallSignedVersion(const TempDir& dir, const std::string& version) {
    // Builds a scratch tree with the old launcher's bytes in it, since the version file is made
    // over a folder that holds a program.
    dir.write("signing/bin/Launcher.exe", kOldLauncher);
    ASSERT_TRUE(testing_support::WriteVersionFile(dir / "signing", dir / "game/Profiles/game.version",
                                                  TestKeys().privateKey, version));
    // The scratch tree must not stay behind as a stray part of the test's folder.
    fs::remove_all(dir / "signing");
}

// Every entry below the folder: files with their bytes, folders and links marked as such.
using Tree = std::map<std::string, std::string>;

// Turns a folder into a map that can be compared as a whole, so one equality check finds a changed
// byte, a missing file and an unexpected leftover alike. Modes and owners are not recorded; ModeOf
// serves for the former.
Tree Snapshot(const fs::path& root) {
    Tree tree;
    // The iterator does not descend into linked folders by default, so files behind a link are
    // listed just where they really lie.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a relative path through the disk would follow the links it is to show.
        const std::string name = it->path().lexically_relative(root).string();
        // Must come before the folder test, because is_directory follows a link and would report a
        // linked folder as a real one.
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name] = "<folder>";
        else
            tree[name] = TempDir::read(it->path());
    }
    return tree;
}

// A game installation in "game", with a new launcher downloaded into its temporary folder, and a
// folder "outside" that no step may touch.
void MakeInstallation(const TempDir& dir, const std::string& game = "game") {
    // `game` may be another name or a nested path, which lets a case build a second installation
    // or a very long root beside the same "outside" folder.
    const fs::path root = dir / game;
    dir.write(root / "bin/Launcher.exe", kOldLauncher);
    dir.write(root / "bin/Other.dll", "library");
    dir.write(root / "Profiles/game.version", kOldVersion);
    dir.write(root / "Profiles/Launcher.cfg", "hostIP = \"127.0.0.1\"");
    dir.write(root / "Personal/Global.cfg", "setting = 1");
    dir.write(root / "data/Mods/mine.txt", "player's mod");
    dir.write(root / "data/Packs/p.pak", "pack");
    // This file and the "Patches/Launcher" folder below are leftovers that a temporary-folder
    // cleanup has to remove along with the download.
    dir.write(root / "Patches/Launcher.torrent", "old torrent");
    dir.write(root / "Patches/Launcher/old.exe", "older leftover");
    dir.write(root / "Patches/unrelated.bin", "patch");
    // Puts the new launcher and its signed version file into the download's "bin" folder, so it
    // has to run before the mode is set below.
    SignRelease(dir, kNewLauncher, kNewGame, game);
    dir.write(root / kDownload / "Launcher.torrent", "torrent");
    // An uncommon mode, so that CopiesKeepTheSourceMode can tell a copied mode from a default one.
    fs::permissions(root / kDownload / "bin/Launcher.exe", fs::perms(0750));
    dir.write(dir / "outside/keep.txt", "not ours");
}

// Everything that lies inside the folder `prefix` (and the folder itself).
std::vector<std::string> Below(const Tree& tree, const std::string& prefix) {
    // The slash in the comparison keeps siblings apart: for "game/Patches/Launcher" it takes
    // "game/Patches/Launcher/old.exe" but not "game/Patches/Launcher.torrent". Names are gathered
    // into a list first, so that callers can erase from the same map while they walk the result.
    std::vector<std::string> names;
    for (const auto& [name, content] : tree)
        if (name == prefix || name.rfind(prefix + "/", 0) == 0)
            names.push_back(name);
    return names;
}

// Filled by position in the cases below: update, reinstall, dropTemp. So {false, true, false} is a
// reinstall.
struct Switches {
    bool update = false;
    bool reinstall = false;
    bool dropTemp = false;
};

// What the page heard: the names of all events in order, but the data of the last one alone, which
// carries the locked files, the folders or the room needed.
struct Outcome {
    std::vector<std::string> events;
    std::vector<std::string> data; // of the last event
};

// Runs the whole step once and returns what the page heard. The target and the running program are
// full paths, while the root and the patches folder are derived from `game`. The events are read
// straight after Start, without pumping a timer, so the step has to finish within that call.
Outcome RunStep(const TempDir& dir, Switches switches, const std::string& target, const std::string& running,
                const std::string& game = "game") {
    RecordingDialog dialog;
    Strong<LauncherUpdateView> view = LauncherUpdateView::Create(&dialog);
    LauncherUpdateInput input;
    input.update = switches.update;
    input.reinstall = switches.reinstall;
    input.dropTemp = switches.dropTemp;
    input.target = target.c_str();
    input.rootPath = (dir / game).string().c_str();
    // The patches path is handed over with its trailing slash, unlike the root.
    input.patchesPath = ((dir / game / "Patches").string() + "/").c_str();
    input.runningProgram = running.c_str();
    // The step checks the download against the test's own public key, so releases signed by
    // SignRelease are accepted as the publisher's.
    input.versionKey = TestKeys().publicKey;
    Strong<LauncherUpdateFunctor> functor = LauncherUpdateFunctor::Create(view, input);
    // Start returns true for a refused or failed update too; the outcome shows in the events
    // alone.
    EXPECT_TRUE(functor->Start());
    Outcome outcome;
    outcome.events = dialog.Names();
    // back() on an empty list would be undefined, so a run without events leaves the data empty
    // and the event comparison reports it.
    if (!dialog.events.empty())
        outcome.data = dialog.events.back().data;
    return outcome;
}

// A program that holds a file: the probe locking it, or a copy of the probe running under the file's
// name. Told to let go when the object goes.
class Holder {
public:
    // `program` runs with "hold-lock `file`"; returns once the probe says it holds the lock.
    Holder(const fs::path& program, const fs::path& file) {
        platform::ProcessStartInfo info;
        info.program = program.string();
        // The first entry is the program's own path, as a program expects its argument zero.
        info.arguments = {program.string(), "hold-lock", file.string()};
        info.pipeStandardOutput = true;
        std::error_code error;
        process_ = platform::Process::Start(info, error);
        EXPECT_TRUE(process_) << error.message();
        // Owned by this constructor, so the reading end closes once the lock has been confirmed.
        const platform::UniqueFd output = process_.TakeStandardOutput();
        std::string line;
        char c = 0;
        // Blocks until the probe writes its line, so the test cannot run ahead of the lock. If the
        // probe ends early, read returns 0, the loop stops and the comparison below fails instead
        // of hanging.
        while (output && ::read(output.get(), &c, 1) == 1 && c != '\n')
            line.push_back(c);
        EXPECT_EQ(line, "locked");
    }
    ~Holder() {
        // Asks the probe to end and then waits for it, so the lock or the running program is
        // really gone when the destructor returns. UpdatesOnceTheLockIsReleased depends on this.
        process_.RequestClose();
        process_.Wait();
    }

private:
    platform::Process process_;
};

// The two ways a file can be in use: another process has it locked, or it is itself the program
// that a process is running.
enum class Hold { None, ProbeLock, RunningProgram };

// One row of the tree test. Paths are relative to the test's temporary folder, and `gone` and
// `changed` describe the difference between the trees before and after. Where both are empty, the
// step must leave the tree exactly as it was.
struct TreeCase {
    const char* name;
    Switches switches;
    // The folder after the switch, below the temporary folder ("" for none, "/..." as written).
    std::string target;
    // The running program, below the temporary folder.
    std::string running;
    // Runs before the first snapshot, so whatever it adds or removes belongs to the expected tree.
    std::function<void(const TempDir&)> prepare;
    Hold hold = Hold::None;
    // The file to hold: the probe locks it, or for RunningProgram a copy of the probe replaces it
    // and runs under its name.
    std::string held; // below the temporary folder
    std::vector<std::string> events;
    std::vector<std::string> locked; // below the temporary folder, the data of "OnLockedFiles"
    std::vector<std::string> gone;   // folders and files that go, with all they hold
    // New contents by path. The kNewVersion marker is replaced by the download's real version file
    // bytes when the case runs.
    std::map<std::string, std::string> changed;
};

// The running program of an ordinary start, as opposed to kNewRunning.
const std::string kInstalled = "game/bin/Launcher.exe";
// During an update or reinstall the program that runs is the downloaded launcher itself, which
// copies itself into the installation.
const std::string kNewRunning = std::string("game/") + kDownload + "/bin/Launcher.exe";
// The drop ends with the ordinary "no update" event, and the same two events are expected when the
// folder is refused or missing.
const std::vector<std::string> kDropEvents = {"LauncherUpdate.OnDeleteTempDir",
                                              "LauncherUpdate.OnNoNeedUpdate"};
const std::vector<std::string> kUpdated = {"LauncherUpdate.OnNeedUpdate", "LauncherUpdate.OnUpdated"};
// The answer to a download or target that is refused. It follows OnNeedUpdate, so the page has
// already heard that an update is due.
const std::vector<std::string> kNotUpdated = {"LauncherUpdate.OnNeedUpdate", "LauncherUpdate.OnNotUpdated"};
const std::vector<std::string> kLocked = {"LauncherUpdate.OnNeedUpdate", "LauncherUpdate.OnLockedFiles"};
// Deleted on every temporary-folder drop in the table, including those whose target is refused.
const std::vector<std::string> kLeftovers = {"game/Patches/Launcher.torrent", "game/Patches/Launcher"};
const std::map<std::string, std::string> kNewFiles = {{"game/bin/Launcher.exe", kNewLauncher},
                                                      {"game/Profiles/game.version", kNewVersion}};
// Leaves the download once an update has gone through, while the downloaded launcher, which is
// still running, stays. After a refusal it must still be there.
const std::string kDownloadedVersion = std::string("game/") + kDownload + "/bin/game.version";

// Takes the first list by value, so the shared constants passed in stay unchanged.
std::vector<std::string> Plus(std::vector<std::string> list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// Everything of the installation a reinstall deletes: all but the player's content, the server settings
// and the running launcher's own folder.
const std::vector<std::string> kReinstallGone = {"game/bin/Other.dll",
                                                 "game/data/Packs",
                                                 "game/Patches/Launcher.torrent",
                                                 "game/Patches/Launcher",
                                                 "game/Patches/unrelated.bin",
                                                 "game/" + std::string(kDownload) + "/Launcher.torrent",
                                                 kDownloadedVersion};

// Rows are filled by position: name, switches, target, running program, preparation, hold, held
// file, events, locked files, gone, changed. The drop cases come first, then the updates, then the
// reinstalls. A refusal is proved twice, by its events and by empty `gone` and `changed` lists.
std::vector<TreeCase> TreeCases() {
    return {
        {"NoSwitch",
         {},
         "",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         {"LauncherUpdate.OnNoNeedUpdate"},
         {},
         {},
         {}},
        {"NoSwitchLeavesDownload",
         {},
         "game/" + std::string(kDownload),
         kInstalled,
         nullptr,
         Hold::None,
         "",
         {"LauncherUpdate.OnNoNeedUpdate"},
         {},
         {},
         {}},
        {"DropTempExisting",
         {false, false, true},
         "game/" + std::string(kDownload),
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         Plus(kLeftovers, {"game/" + std::string(kDownload)}),
         {}},
        {"DropTempMissing",
         {false, false, true},
         "game/Patches/Temp/LAU0000.tmp",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempWithoutFolder",
         {false, false, true},
         "",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempOutside",
         {false, false, true},
         "outside",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempInstallationFolder",
         {false, false, true},
         "game/data",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempTheTempFolderItself",
         {false, false, true},
         "game/Patches/Temp",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempClimbingOut",
         {false, false, true},
         "game/" + std::string(kDownload) + "/../../..",
         kInstalled,
         nullptr,
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempOfAnotherInstallation",
         {false, false, true},
         "other/" + std::string(kDownload),
         kInstalled,
         [](const TempDir& dir) { MakeInstallation(dir, "other"); },
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempLinkToOutside",
         {false, false, true},
         "game/Patches/Temp/LAULINK.tmp",
         kInstalled,
         [](const TempDir& dir) {
             // A link directly inside "Patches/Temp" has the right place but leads elsewhere. It
             // is refused as a target, so both the link and the folder behind it stay.
             fs::create_directory_symlink(dir / "outside", dir / "game/Patches/Temp/LAULINK.tmp");
         },
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"DropTempWithLinksInside",
         {false, false, true},
         "game/" + std::string(kDownload),
         kInstalled,
         [](const TempDir& dir) {
             // Links within a folder that is rightly deleted go with it as links;
             // "outside/keep.txt" must survive the recursive deletion.
             fs::create_directory_symlink(dir / "outside", dir / "game" / kDownload / "bin/folderlink");
             fs::create_symlink(dir / "outside/keep.txt", dir / "game" / kDownload / "filelink");
         },
         Hold::None,
         "",
         kDropEvents,
         {},
         Plus(kLeftovers, {"game/" + std::string(kDownload)}),
         {}},
        {"DropTempWithTheNewLaunchersSettings",
         {false, false, true},
         "game/" + std::string(kDownload),
         kInstalled,
         [](const TempDir& dir) {
             // Files the new launcher wrote while it ran from the download folder are no reason to
             // keep that folder, although "Personal" elsewhere marks player content.
             dir.write("game/" + std::string(kDownload) + "/Personal/Global.cfg", "localization = \"rus\"\n");
             fs::create_directories(dir / "game" / kDownload / "Personal/Logs");
         },
         Hold::None,
         "",
         kDropEvents,
         {},
         Plus(kLeftovers, {"game/" + std::string(kDownload)}),
         {}},
        {"DropTempLeftoverLinkInPatches",
         {false, false, true},
         "",
         kInstalled,
         [](const TempDir& dir) {
             // Here the leftover is itself a link: the link has to go, and what it points to has
             // to stay.
             fs::remove_all(dir / "game/Patches/Launcher");
             fs::create_directory_symlink(dir / "outside", dir / "game/Patches/Launcher");
         },
         Hold::None,
         "",
         kDropEvents,
         {},
         kLeftovers,
         {}},
        {"Update",
         {true, false, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"UpdateTargetWithTrailingSeparator",
         {true, false, false},
         "game/",
         kNewRunning,
         nullptr,
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"UpdateFromOutsideTheTarget",
         {true, false, false},
         "game",
         "elsewhere/bin/Launcher.exe",
         [](const TempDir& dir) {
             // The stranger has a launcher and a version file side by side like a real download.
             // What rules it out is that it does not run from the target's own temporary folder.
             dir.write(dir / "elsewhere/bin/Launcher.exe", "stranger");
             dir.write(dir / "elsewhere/bin/game.version", "stranger's version");
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateFromAnotherInstallation",
         {true, false, false},
         "game",
         "other/" + std::string(kDownload) + "/bin/Launcher.exe",
         [](const TempDir& dir) { MakeInstallation(dir, "other"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateWithoutFolder",
         {true, false, false},
         "",
         kNewRunning,
         nullptr,
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateWithoutVersionFile",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { fs::remove(dir / kDownloadedVersion); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        // Only the program and its version file ever leave the download; one more file makes it suspect.
        {"UpdateRefusedWithANearVersionName",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // A name that merely begins like the version file's must count as an extra file.
             dir.write(dir / "game" / kDownload / "bin/game.version.sig", "signature");
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateRefusedWithAnotherProgramEvenSigned",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // Written before the signing, so the signature covers this program too. The download
             // is still refused, which shows that a good signature does not widen the set of
             // permitted files.
             dir.write(dir / "game" / kDownload / "bin/RAdizo.exe", "#!/bin/sh\n");
             SignRelease(dir, kNewLauncher);
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateRefusedWithALinkBeside",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // The link has the name of a library that a launcher could load from its own folder;
             // an extra entry is refused whether it is a file or a link.
             fs::create_symlink(dir / "outside/keep.txt", dir / "game" / kDownload / "bin/Other.dll");
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateRefusedProgramNotAsSigned",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // Same length as the signed launcher and different only in letter case, so a check of
             // the size alone would let it through.
             dir.write(dir / "game" / kDownload / "bin/Launcher.exe", "new launcher, a little LONGER");
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateRefusedVersionFileUnsigned",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { dir.write(dir / kDownloadedVersion, "new version file"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateRefusedVersionFileWithoutTheProgram",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // The launcher is hidden under another name while the version file is signed, and
             // then gets its name back. The signature is therefore good, but the file says nothing
             // of "Launcher.exe", and an unlisted program has to be refused.
             const fs::path bin = dir / "game" / kDownload / "bin";
             fs::rename(bin / "Launcher.exe", bin / "Other.exe");
             ASSERT_TRUE(testing_support::WriteVersionFile(dir / "game" / kDownload, bin / "game.version",
                                                           TestKeys().privateKey, kNewGame));
             fs::rename(bin / "Other.exe", bin / "Launcher.exe");
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        // The installed version file is the publisher's and names a newer game: no step back.
        {"UpdateRefusedOlderVersionFile",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { InstallSignedVersion(dir, "1.0.10"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        // The installed version file does not load, but the installation's floor names a newer game
        // than the download's: no step back either.
        {"UpdateRefusedBelowTheFloor",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // The floor is above the download's 1.0.2 only if the parts are compared as numbers:
             // 10 is more than 2, whereas as text "1.0.10" would sort before "1.0.2".
             ASSERT_TRUE(Game::VersionFloor(nstl::string((dir / "game").string().c_str())).Raise("1.0.10"));
         },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        // Below the installed version the floor asks for nothing more.
        {"UpdateAboveTheFloor",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // The floor of 1.0.1 lies below the download's 1.0.2, so the update goes through.
             ASSERT_TRUE(Game::VersionFloor(nstl::string((dir / "game").string().c_str())).Raise("1.0.1"));
         },
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"ReinstallRefusedOlderVersionFile",
         {false, true, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { InstallSignedVersion(dir, "1.0.3"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateOverTheSameSignedVersion",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { InstallSignedVersion(dir, "1.0.2.0"); },
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"UpdateOverAnOlderSignedVersion",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { InstallSignedVersion(dir, "1.0.1"); },
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        // A sub-folder could carry pages for the new launcher to show: the download is refused.
        {"UpdateRefusedWithASubFolder",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { dir.write(dir / "game" / kDownload / "bin/Resources/page.htm", "page"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
        {"UpdateFolderInTheWay",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // A folder cannot be replaced by a file, so it is reported like a locked file. The
             // launcher must stay old as well, which means that both targets are examined before
             // either is written.
             fs::remove(dir / "game/Profiles/game.version");
             fs::create_directories(dir / "game/Profiles/game.version");
         },
         Hold::None,
         "",
         kLocked,
         {"game/Profiles/game.version"},
         {},
         {}},
        {"UpdateReadOnlyTarget",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) { fs::permissions(dir / "game/bin/Launcher.exe", fs::perms(0444)); },
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"UpdateLinkTargetReplacedNotFollowed",
         {true, false, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // The installed launcher is a link to a file outside. The expected tree has the new
             // launcher's bytes in the link's place and "outside/keep.txt" unchanged, so writing
             // through the link would fail twice over.
             fs::remove(dir / "game/bin/Launcher.exe");
             fs::create_symlink(dir / "outside/keep.txt", dir / "game/bin/Launcher.exe");
         },
         Hold::None,
         "",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"UpdateTargetLockedByProbe",
         {true, false, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::ProbeLock,
         "game/bin/Launcher.exe",
         kLocked,
         {"game/bin/Launcher.exe"},
         {},
         {}},
        {"UpdateVersionFileLockedByProbe",
         {true, false, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::ProbeLock,
         "game/Profiles/game.version",
         kLocked,
         {"game/Profiles/game.version"},
         {},
         {}},
        {"UpdateTargetIsRunning",
         {true, false, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::RunningProgram,
         "game/bin/Launcher.exe",
         kLocked,
         {"game/bin/Launcher.exe"},
         {},
         {}},
        {"UpdateUnrelatedLockIgnored",
         {true, false, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::ProbeLock,
         "game/bin/Other.dll",
         kUpdated,
         {},
         {kDownloadedVersion},
         kNewFiles},
        {"Reinstall",
         {false, true, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::None,
         "",
         kUpdated,
         {},
         kReinstallGone,
         kNewFiles},
        {"ReinstallWinsOverUpdate",
         {true, true, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::None,
         "",
         kUpdated,
         {},
         kReinstallGone,
         kNewFiles},
        {"ReinstallDeletesLinksNotTheirTargets",
         {false, true, false},
         "game",
         kNewRunning,
         [](const TempDir& dir) {
             // One linked folder and one linked file inside the part that a reinstall deletes;
             // both links go and "outside" stays whole.
             fs::create_directory_symlink(dir / "outside", dir / "game/data/outlink");
             fs::create_symlink(dir / "outside/keep.txt", dir / "game/bin/filelink");
         },
         Hold::None,
         "",
         kUpdated,
         {},
         Plus(kReinstallGone, {"game/data/outlink", "game/bin/filelink"}),
         kNewFiles},
        {"ReinstallLockedAnywhere",
         {false, true, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::ProbeLock,
         "game/data/Packs/p.pak",
         kLocked,
         {"game/data/Packs/p.pak"},
         {},
         {}},
        {"ReinstallRunningProgramInTree",
         {false, true, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::RunningProgram,
         "game/bin/Other.dll",
         kLocked,
         {"game/bin/Other.dll"},
         {},
         {}},
        {"ReinstallLockInPlayerContentIgnored",
         {false, true, false},
         "game",
         kNewRunning,
         nullptr,
         Hold::ProbeLock,
         "game/Personal/Global.cfg",
         kUpdated,
         {},
         kReinstallGone,
         kNewFiles},
        {"ReinstallFromOutside",
         {false, true, false},
         "game",
         "elsewhere/bin/Launcher.exe",
         [](const TempDir& dir) { dir.write(dir / "elsewhere/bin/Launcher.exe", "stranger"); },
         Hold::None,
         "",
         kNotUpdated,
         {},
         {},
         {}},
    };
}

// GoogleTest finds this by the argument's type and prints the case name in failures instead of the
// raw bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* out) {
    *out << c.name;
}

class LauncherUpdateTreeTest : public testing::TestWithParam<TreeCase> {};

// Works out the complete expected tree before the step runs and compares everything afterwards, so
// a file that is wrongly touched anywhere, "outside" included, fails the case.
TEST_P(LauncherUpdateTreeTest, EventsAndTree) {
    const TreeCase& c = GetParam();
    TempDir dir;
    MakeInstallation(dir);
    if (c.prepare)
        c.prepare(dir);
    std::unique_ptr<Holder> holder;
    if (c.hold == Hold::ProbeLock) {
        // Here the probe runs from its own place and locks the held file, whose contents stay as
        // they were.
        holder = std::make_unique<Holder>(PROCESS_PROBE, dir / c.held);
    } else if (c.hold == Hold::RunningProgram) {
        // The held file becomes the probe itself, so the process that is started runs from exactly
        // that path.
        fs::copy_file(PROCESS_PROBE, dir / c.held, fs::copy_options::overwrite_existing);
        fs::permissions(dir / c.held, fs::perms(0755));
        // The probe needs some file to lock; an unrelated one makes sure that the held path is
        // busy only because it is running.
        dir.write(dir / "scratch", "");
        holder = std::make_unique<Holder>(dir / c.held, dir / "scratch");
    }
    // Taken after the preparation and the holder, so the probe's copy and the scratch file are
    // already part of the expectation.
    Tree expected = Snapshot(dir.path());
    for (const std::string& gone : c.gone) {
        // Guards the table itself: a mistyped path would otherwise erase nothing and weaken the
        // case. For the same reason a list must not name a path below one it has already named.
        ASSERT_TRUE(expected.count(gone)) << gone;
        for (const std::string& name : Below(expected, gone))
            expected.erase(name);
    }
    // Read before the step runs, because a successful update takes this file away.
    const std::string newVersion = TempDir::read(dir / kDownloadedVersion);
    for (const auto& [name, content] : c.changed)
        expected[name] = content == kNewVersion ? newVersion : content;

    // An empty target has to stay empty; joined to the folder it would become the temporary
    // folder's own path and test something else.
    const std::string target = c.target.empty() ? "" : (dir / c.target).string();
    const Outcome outcome = RunStep(dir, c.switches, target, (dir / c.running).string());
    // Ends the other process before the tree is read.
    holder.reset();

    EXPECT_EQ(outcome.events, c.events);
    // Cases without locked files do not check the event data here.
    if (!c.locked.empty()) {
        std::vector<std::string> locked;
        for (const std::string& name : c.locked)
            locked.push_back((dir / name).string());
        EXPECT_EQ(outcome.data, locked);
    }
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Switches, LauncherUpdateTreeTest, testing::ValuesIn(TreeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

mode_t ModeOf(const fs::path& path) {
    // Zeroed first, so a failed lstat yields mode 0, which matches none of the expected modes.
    // lstat reports on a link itself rather than on the file behind it.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type bits.
    return info.st_mode & 07777;
}

// The copies carry the downloaded files' modes: a launcher that could not be run after its update
// would end the road.
TEST(LauncherUpdateTest, CopiesKeepTheSourceMode) {
    TempDir dir;
    MakeInstallation(dir);
    // Differs from the launcher's 0750, so the two copies cannot pass by sharing one fixed mode.
    fs::permissions(dir / kDownloadedVersion, fs::perms(0640));
    // The old launcher is read-only; its mode must neither stop the replacement nor carry over to
    // the new file.
    fs::permissions(dir / "game/bin/Launcher.exe", fs::perms(0444));
    RunStep(dir, {true, false, false}, (dir / "game").string(), (dir / kNewRunning).string());
    EXPECT_EQ(ModeOf(dir / "game/bin/Launcher.exe"), 0750u);
    EXPECT_EQ(ModeOf(dir / "game/Profiles/game.version"), 0640u);
}

// A lock that goes away: the page's second try, after the player closed the other program, updates.
TEST(LauncherUpdateTest, UpdatesOnceTheLockIsReleased) {
    TempDir dir;
    MakeInstallation(dir);
    const std::string target = (dir / "game").string();
    {
        // The inner block ends the holder, and with it the lock, before the second try below.
        Holder holder(PROCESS_PROBE, dir / "game/bin/Launcher.exe");
        // The first try must stop at the locked launcher without spoiling the download, or the
        // second could not succeed.
        EXPECT_EQ(RunStep(dir, {true, false, false}, target, (dir / kNewRunning).string()).events, kLocked);
    }
    EXPECT_EQ(RunStep(dir, {true, false, false}, target, (dir / kNewRunning).string()).events, kUpdated);
    EXPECT_EQ(TempDir::read(dir / "game/bin/Launcher.exe"), kNewLauncher);
}

// A reinstall into a root whose own name holds "personal" keeps everything and still writes the
// launcher and the version file.
TEST(LauncherUpdateTest, ReinstallIntoPersonalRootDeletesNothing) {
    TempDir dir;
    MakeInstallation(dir, "MyPersonalGame");
    // Because the root's own name holds "personal", each path below it counts as player content,
    // so the reinstall finds nothing it may delete. The old patches and the other library are
    // therefore expected to stay.
    const Tree before = Snapshot(dir.path());
    const fs::path root = dir / "MyPersonalGame";
    const Outcome outcome = RunStep(dir, {false, true, false}, root.string(),
                                    (root / kDownload / "bin/Launcher.exe").string(), "MyPersonalGame");
    EXPECT_EQ(outcome.events, kUpdated);
    Tree expected = before;
    const std::string downloaded = "MyPersonalGame/" + std::string(kDownload) + "/bin/game.version";
    expected["MyPersonalGame/bin/Launcher.exe"] = kNewLauncher;
    // The installed version file takes over the downloaded bytes, so this must be read before the
    // next line erases the entry. That file goes because the update uses it up, not because the
    // reinstall deletes it.
    expected["MyPersonalGame/Profiles/game.version"] = expected[downloaded];
    expected.erase(downloaded);
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

// Paths past the old 259-character buffers: the folders a reinstall recreates are made all the same.
TEST(LauncherUpdateTest, ReinstallBeyondTheOldPathLimit) {
    TempDir dir;
    // 120 + 1 + 150 makes 271 characters for the game folder alone, already past 259. It is split
    // in two because common file systems limit a single name to 255 bytes.
    const std::string game = std::string(120, 'g') + "/" + std::string(150, 'h');
    MakeInstallation(dir, game);
    const fs::path root = dir / game;
    // Makes sure that the case really tests a long path, whatever the temporary folder is called.
    ASSERT_GT((root / "Profiles").string().size(), 259u);
    const std::string newVersion = TempDir::read(root / kDownload / "bin/game.version");
    const Outcome outcome = RunStep(dir, {false, true, false}, root.string(),
                                    (root / kDownload / "bin/Launcher.exe").string(), game);
    EXPECT_EQ(outcome.events, kUpdated);
    EXPECT_EQ(TempDir::read(root / "bin/Launcher.exe"), kNewLauncher);
    EXPECT_EQ(TempDir::read(root / "Profiles/game.version"), newVersion);
    // Shows that the deletion worked at this depth too, not just the copying.
    EXPECT_FALSE(fs::exists(root / "bin/Other.dll"));
}

// The tree of a reinstall that went through, from the tree before it.
Tree Reinstalled(Tree before) {
    // Copied out before the loop, because the downloaded version file is itself in kReinstallGone
    // and its entry is about to be erased.
    const std::string version = before[kDownloadedVersion];
    for (const std::string& gone : kReinstallGone)
        for (const std::string& name : Below(before, gone))
            before.erase(name);
    before["game/bin/Launcher.exe"] = kNewLauncher;
    before["game/Profiles/game.version"] = version;
    return before;
}

// Both counters are globals because the rename replacement is a lambda without captures. They
// change in the forked child alone; the parent's copies stay 0, so each new child counts from the
// start.
int gRenames = 0;
int gKillAt = 0;
// An exit code of its own, so that a planned kill is not confused with the child's 0 for success
// or 1 for wrong events.
constexpr int kKilled = 99;

// Killed before each of its renames in turn, a reinstall leaves at every moment a launcher, a version
// file and the server settings in place; the next start then holds the whole old installation, or, once
// the reinstall had gone through, the whole new one.
TEST(LauncherUpdateTest, AReinstallKilledAtAnyRenameLeavesAStartableInstallation) {
    // Moves the kill one rename further each round, with a fresh installation, until a child gets
    // through without reaching it. The upper bound merely stops a loop that would never end.
    for (int killAt = 1; killAt < 100; ++killAt) {
        SCOPED_TRACE("killed before rename " + std::to_string(killAt));
        TempDir dir;
        MakeInstallation(dir);
        const Tree before = Snapshot(dir.path());
        // Empties the output buffers before the fork, so the child does not inherit pending text
        // that could be printed twice.
        std::fflush(nullptr);
        // The reinstall runs in a child so that it can be cut off midway while the parent lives on
        // to inspect the same folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gKillAt = killAt;
            NFile::ReplaceRenameCall([](const char* from, const char* to) {
                // The kill comes before the rename, so with a count of 3 two renames have happened
                // and the third has not. _exit runs no destructors: nothing gets a chance to tidy
                // up, as in a real crash, and the child's copy of the temporary folder object
                // cannot delete the tree the parent still needs.
                if (++gRenames == gKillAt)
                    ::_exit(kKilled);
                return ::rename(from, to);
            });
            const Outcome outcome =
                RunStep(dir, {false, true, false}, (dir / "game").string(), (dir / kNewRunning).string());
            ::_exit(outcome.events == kUpdated ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this must hold before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        // Code 1 would mean that the reinstall ran to its end with other events than a completed
        // update.
        ASSERT_TRUE(code == 0 || code == kKilled) << code;

        // Looked at before the next start repairs anything: at the very moment of the kill a
        // launcher, old or new but never partial, must be in place to be started.
        const std::string launcher = TempDir::read(dir / "game/bin/Launcher.exe");
        EXPECT_TRUE(launcher == kOldLauncher || launcher == kNewLauncher);
        EXPECT_TRUE(fs::is_regular_file(dir / "game/Profiles/game.version"));
        EXPECT_EQ(TempDir::read(dir / "game/Profiles/Launcher.cfg"), before.at("game/Profiles/Launcher.cfg"));

        // An ordinary start without switches does the repair, and the page hears nothing of it
        // beyond the usual event.
        EXPECT_EQ(RunStep(dir, {}, "", (dir / kInstalled).string()).events,
                  std::vector<std::string>{"LauncherUpdate.OnNoNeedUpdate"});
        if (code == kKilled) {
            // Holds for a kill before the last rename as well. The reinstall therefore counts as
            // gone through only with its final rename; a further rename after that point would
            // break this check.
            EXPECT_EQ(Snapshot(dir.path()), before);
            continue;
        }
        EXPECT_EQ(Snapshot(dir.path()), Reinstalled(before));
        // Reaching the end in round killAt means killAt - 1 renames were made, so this asks for at
        // least three. With fewer, the loop would have tested next to nothing.
        ASSERT_GT(killAt, 3) << "the reinstall made hardly any renames";
        return;
    }
    FAIL() << "the reinstall never went through";
}

// A reinstall that went through but whose set-aside folder was not yet deleted: the next start deletes
// it and touches nothing else.
TEST(LauncherUpdateTest, TheNextStartFinishesAReinstallThatWentThrough) {
    TempDir dir;
    MakeInstallation(dir);
    const Tree before = Snapshot(dir.path());
    // Added after the snapshot, so the comparison below demands that this folder disappears
    // completely. Its name marks a finished reinstall, and its contents must not be put back.
    dir.write("game/Reinstall.done/bin/Other.dll", "library");
    dir.write("game/Reinstall.done/data/Packs/p.pak", "pack");
    EXPECT_EQ(RunStep(dir, {}, "", (dir / kInstalled).string()).events,
              std::vector<std::string>{"LauncherUpdate.OnNoNeedUpdate"});
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// What a reinstall set aside goes back, the saved launcher and version file over the new ones; a folder
// that took a file's place is never deleted for it.
TEST(LauncherUpdateTest, TheNextStartTakesBackAHalfDoneReinstall) {
    TempDir dir;
    MakeInstallation(dir);
    // Taken while the installation is still whole; the lines that follow imitate a reinstall that
    // was cut off midway.
    Tree expected = Snapshot(dir.path());
    dir.write("game/Reinstall.aside/bin/Launcher.exe", kOldLauncher);
    fs::create_directories(dir / "game/Reinstall.aside/data");
    // The folder really moves, so the expected tree holds only if the next start moves it back.
    fs::rename(dir / "game/data/Packs", dir / "game/Reinstall.aside/data/Packs");
    fs::rename(dir / "game/bin/Other.dll", dir / "game/Reinstall.aside/bin/Other.dll");
    // The new launcher already lies in the installation, but since the reinstall did not finish,
    // the saved old one has to replace it.
    dir.write("game/bin/Launcher.exe", kNewLauncher);
    dir.write("game/Reinstall.aside/Patches/unrelated.bin", "patch");
    fs::remove(dir / "game/Patches/unrelated.bin");
    // A folder with something in it now stands where the set-aside file belongs, which is the one
    // thing that cannot go back.
    fs::create_directories(dir / "game/Patches/unrelated.bin/inside");
    EXPECT_EQ(RunStep(dir, {}, "", (dir / kInstalled).string()).events,
              std::vector<std::string>{"LauncherUpdate.OnNoNeedUpdate"});
    expected.erase("game/Patches/unrelated.bin");
    expected["game/Patches/unrelated.bin"] = "<folder>";
    expected["game/Patches/unrelated.bin/inside"] = "<folder>";
    // The set-aside folder survives just because of that one file. Its "bin" and "data" folders,
    // emptied by the return, are expected to be gone.
    expected["game/Reinstall.aside"] = "<folder>";
    expected["game/Reinstall.aside/Patches"] = "<folder>";
    expected["game/Reinstall.aside/Patches/unrelated.bin"] = "patch";
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

// `limit` is the largest size in bytes a file may reach while the step runs, and `launcherSize`
// the size of the downloaded launcher.
struct FullDiskCase {
    const char* name;
    rlim_t limit;
    std::size_t launcherSize;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << c.name;
}

class LauncherUpdateFullDiskTest : public testing::TestWithParam<FullDiskCase> {};

// The disk fills during the copy: neither the launcher nor the version file changes unless both can be
// written whole, no temporary stays behind, and the downloaded version file stays for another try.
TEST_P(LauncherUpdateFullDiskTest, TargetsStayWhole) {
    const FullDiskCase& c = GetParam();
    TempDir dir;
    MakeInstallation(dir);
    // Replaces the download's launcher with one of the wanted size and signs it again; otherwise
    // the update would be refused for its signature and no copying would be tested.
    SignRelease(dir, std::string(c.launcherSize, 'L'));
    // The version file must be too large in both cases. With a limit of 128 and a launcher of 100
    // bytes, it is what makes the second copy fail after the first one fitted.
    ASSERT_GT(fs::file_size(dir / kDownloadedVersion), c.limit);
    const Tree before = Snapshot(dir.path());
    // Starts as neither 0 nor 1, so a run that never reports a code cannot pass for success.
    int code = -1;
    ASSERT_TRUE(io_testing::RunWithFileSizeLimit(
        c.limit,
        [&] {
            // OnNotUpdated is awaited rather than OnDiskSpaceError, because the failure arises
            // while writing and not in the free space check beforehand.
            const Outcome outcome =
                RunStep(dir, {true, false, false}, (dir / "game").string(), (dir / kNewRunning).string());
            return outcome.events == kNotUpdated ? 0 : 1;
        },
        &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// In the first case 4096 bytes meet a limit of 4, so even the launcher fails. In the second the
// launcher's 100 bytes fit into 128 and the version file does not, so a launcher replaced too
// early would show up.
INSTANTIATE_TEST_SUITE_P(Limits, LauncherUpdateFullDiskTest,
                         testing::Values(FullDiskCase{"NothingFits", 4, 4096},
                                         FullDiskCase{"LauncherFitsVersionDoesNot", 128, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The free space the steps see, as the test sets it.
class SetFreeSpace final : public IFreeSpaceSource {
public:
    // Registers itself as the source for the whole process and takes itself out again in the
    // destructor, so it has to live as long as the step runs, and two must not overlap.
    explicit SetFreeSpace(std::uint64_t bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~SetFreeSpace() override { SetFreeSpaceSource(nullptr); }
    // Gives the same answer for any path, so a case does not depend on the real disk.
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    // Open to change, because the test can work out the final figure only after the object exists.
    std::uint64_t bytes;
};

// One cause of failure, or a near miss that must still succeed, with the event and data that name
// it.
struct CauseCase {
    const char* name;
    bool reinstall;
    // Free bytes over the room the update needs (negative: short of it); none: plenty.
    std::optional<long long> freeOverRoom;
    // Folders below "game" given to another user.
    std::vector<std::string> othersFolders;
    // What the page hears last, and its data below the temporary folder ("<room>": the room needed).
    std::string event;
    // "<room>" stands for a byte count that is known only once the release has been signed; other
    // entries are folders below "game".
    std::vector<std::string> data;
};

void PrintTo(const CauseCase& c, std::ostream* out) {
    *out << c.name;
}

class LauncherUpdateCauseTest : public testing::TestWithParam<CauseCase> {};

// A full disk or a folder this account cannot write is found before anything is copied, and named: the
// room the update needs (the new launcher and version file beside the old ones, and for a reinstall the
// old ones' copies aside, with a margin), or the folders. The installation is left exactly as it was.
TEST_P(LauncherUpdateCauseTest, TheCauseIsNamedAndNothingChanges) {
    const CauseCase& c = GetParam();
    TempDir dir;
    MakeInstallation(dir);
    // Works out independently what the step should ask for: the sizes of the two new files,
    // multiplied by the margin.
    double bytes =
        static_cast<double>(fs::file_size(dir / kNewRunning) + fs::file_size(dir / kDownloadedVersion));
    // A reinstall also keeps copies of the two old files aside, so they count towards the room as
    // well.
    if (c.reinstall)
        bytes += static_cast<double>(fs::file_size(dir / "game/bin/Launcher.exe") +
                                     fs::file_size(dir / "game/Profiles/game.version"));
    // Rounded up to whole bytes, since a fraction of a byte still needs one.
    const auto room = static_cast<long long>(std::ceil(LauncherUpdateFunctor::kRoomMargin * bytes));
    // 2 to the power of 40 bytes, one tebibyte, is far more than the update needs, so the cases
    // about folder rights cannot fail for lack of space.
    SetFreeSpace space(std::uint64_t{1} << 40);
    // The offset may be negative. At the -30 used below the sum stays above zero, because the two
    // launchers and the old version file alone come to 57 bytes.
    if (c.freeOverRoom)
        space.bytes = static_cast<std::uint64_t>(room + *c.freeOverRoom);
    testing_support::PlayerRights player;
    // Giving folders to another user needs root, so without it those cases are skipped, while the
    // disk space cases still run.
    if (!c.othersFolders.empty() && !player.active())
        GTEST_SKIP() << "playing a player's account needs root";
    for (const std::string& folder : c.othersFolders)
        ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "game" / folder));
    const Tree before = Snapshot(dir.path());

    // Exactly one of the two switches is set, depending on the case.
    const Outcome outcome = RunStep(dir, {!c.reinstall, c.reinstall, false}, (dir / "game").string(),
                                    (dir / kNewRunning).string());

    EXPECT_EQ(outcome.events, (std::vector<std::string>{"LauncherUpdate.OnNeedUpdate", c.event}));
    std::vector<std::string> data;
    for (const std::string& text : c.data)
        data.push_back(text == "<room>" ? std::to_string(room) : (dir / "game" / text).string());
    // Checked for successful cases too, where the last event must carry no data.
    EXPECT_EQ(outcome.data, data);
    // Success changes the tree as LauncherUpdateTreeTest checks in detail; any named cause must
    // leave it untouched.
    if (c.event != "LauncherUpdate.OnUpdated") {
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

// The free space must exceed the room: an offset of 0 is refused and 1 goes through. At -30 the
// reinstall is short, yet it would still have some 7 bytes to spare if the 37 for the old files
// were forgotten, so that mistake would show. Where two folders are closed, both must be named.
INSTANTIATE_TEST_SUITE_P(
    Causes, LauncherUpdateCauseTest,
    testing::Values(
        CauseCase{"UpdateWithExactlyTheRoom", false, 0, {}, "LauncherUpdate.OnDiskSpaceError", {"<room>"}},
        CauseCase{"UpdateWithAByteMore", false, 1, {}, "LauncherUpdate.OnUpdated", {}},
        // Short by less than the old files' copies aside (28 bytes, 37 with the margin): room for an update.
        CauseCase{"ReinstallShortOfTheOldFilesCopies",
                  true,
                  -30,
                  {},
                  "LauncherUpdate.OnDiskSpaceError",
                  {"<room>"}},
        CauseCase{"UpdateIntoAnotherUsersBin",
                  false,
                  std::nullopt,
                  {"bin"},
                  "LauncherUpdate.OnAccessRightsError",
                  {"bin"}},
        CauseCase{"ReinstallOverAnotherUsersData",
                  true,
                  std::nullopt,
                  {"data", "Profiles"},
                  "LauncherUpdate.OnAccessRightsError",
                  {"data", "Profiles"}},
        // A folder the update does not write may be anyone's.
        CauseCase{
            "UpdateBesideAnotherUsersData", false, std::nullopt, {"data"}, "LauncherUpdate.OnUpdated", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A path counts as the player's if "personal" occurs in it or "data" is followed by "mods", in any
// letter case, or if it is the running launcher's own folder. The game folders here are never
// created, so the name rules must work without looking at the disk.
TEST(LauncherUpdateTest, IsUserContentByNameAndIdentity) {
    TempDir dir;
    dir.write(dir / "run/bin/Launcher.exe", "x");
    // A second name for the running launcher's folder, which shares no text with the first;
    // recognising it takes the folder's identity and not its spelling.
    fs::create_directory_symlink(dir / "run/bin", dir / "linked");
    const std::string running = (dir / "run/bin").string();
    // Near misses stand beside the hits: "mods" without "data" before it, "data" without "mods",
    // the parent of the running folder, and an empty path are all not kept.
    const struct {
        std::string path;
        bool kept;
    } cases[] = {
        {(dir / "game/Personal").string(), true},
        {(dir / "game/MyPERSONALstuff").string(), true},
        {(dir / "game/Personal/").string(), true},
        {(dir / "game/Data/MODS").string(), true},
        {(dir / "game/olddata/newmods").string(), true},
        {(dir / "game/mods").string(), false},
        {(dir / "game/data/Packs").string(), false},
        {(dir / "run/bin").string(), true},
        {(dir / "run/bin/").string(), true},
        {(dir / "linked").string(), true},
        {(dir / "run").string(), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUserContent(c.path.c_str(), running.c_str()), c.kept) << c.path;
    // With no running folder given, the name rules alone decide, and "run/bin" matches none of
    // them.
    EXPECT_FALSE(IsUserContent((dir / "run/bin").string().c_str(), ""));
}

// Through the main state's factory: the running program is this test, so only the no-switch road can
// be taken; it needs no folder at all.
TEST(LauncherUpdateTest, FactoryMakesTheStep) {
    RecordingDialog dialog;
    AppParams params;
    // Builds the step from the context alone, with an empty command text, so no switch is set and
    // the step reports that there is nothing to update.
    const NewStep step = MakeLauncherUpdateStep(StepContext{&dialog, &params}, u"");
    ASSERT_TRUE(step.state);
    ASSERT_TRUE(step.start);
    // The factory only prepares the step; the event below comes from this call.
    EXPECT_TRUE(step.start());
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"LauncherUpdate.OnNoNeedUpdate"});
    // The step claims no such message, so false leaves it to the caller.
    EXPECT_FALSE(step.state->HandleMessage(25, u""));
    // Without application parameters the factory returns a step with no state instead of one that
    // cannot run.
    EXPECT_FALSE(MakeLauncherUpdateStep(StepContext{&dialog, nullptr}, u"").state);
}

} // namespace
