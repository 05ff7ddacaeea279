/*
 * Decides case by case whether a downloaded launcher may be used. Every case writes a signed
 * release into a folder of its own, lets an optional change spoil or re-sign it, and compares the
 * verdict of CheckDownloadedLauncher with the expected one. To pass, the program must be a real
 * file that matches its record in a version file signed with the first key, have no foreign files
 * beside it, and be older than neither the installed game nor the running launcher.
 */
#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"

#include "support/LauncherRelease.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The folder owns both key files, so the private key path is valid only as long as this object
// lives. A filled publicKey is the sign that the pair was made.
struct Keys {
    TempDir dir;
    std::vector<std::uint8_t> publicKey;
    fs::path privateKey;
};

// Makes each pair on first use and keeps it until the process ends, so signing and checking meet
// the same keys in all cases. If making a pair fails, publicKey stays empty: the tests assert on
// that, and the next call tries again.
const Keys& KeysOf(int which) {
    static Keys pairs[2];
    Keys& keys = pairs[which];
    if (keys.publicKey.empty()) {
        keys.privateKey = keys.dir / "private.der";
        if (testing_support::MakeVersionKeyPair(keys.privateKey, keys.dir / "public.der")) {
            const std::string bytes = TempDir::read(keys.dir / "public.der");
            keys.publicKey.assign(bytes.begin(), bytes.end());
        }
    }
    return keys;
}

// The running launcher is 1.5 and the installed game 1.0.0.0, the release's default; the program
// carries its version mark in the middle, as a built launcher carries it among its data.
const std::string kProgram =
    testing_support::WithVersionMark(std::string(20000, 'P'), "1.6") + std::string(20000, 'P');
// Both limits are inclusive: a release for game 1.0 or a launcher 1.5.0 equals its limit and
// passes.
const DownloadedLauncherBounds kBounds{"1.0.0.0", "1.5"};

// Builds the same layout as kProgram, so programs made for different versions differ in the mark
// alone.
std::string ProgramOf(const std::string& version) {
    return testing_support::WithVersionMark(std::string(20000, 'P'), version) + std::string(20000, 'P');
}

struct CheckCase {
    const char* name;
    // Changes the release after it was signed with the first key.
    std::function<void(const fs::path& seed)> change;
    DownloadedLauncherVerdict verdict;
    // The defaults below let most rows end at the verdict. Only rows that check another path or
    // other limits spell them out, and new fields belong at the end because the rows are filled by
    // position.
    const char* program = "bin/Launcher.exe";
    DownloadedLauncherBounds bounds = kBounds;
};

// A release of the first key whose program is `program`, signed as the publisher signs it.
std::function<void(const fs::path&)> Signed(const std::string& program,
                                            const std::string& version = "1.0.0.0") {
    // Captures copies, because the strings passed in are often temporaries that are gone when the
    // test finally runs this.
    return [program, version](const fs::path& seed) {
        ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, program, KeysOf(0).privateKey, version));
    };
}

// Something beside the program that the version file signs as well: signed or not, it never comes
// along.
std::function<void(const fs::path&)> SignedWith(const std::string& extra) {
    return [extra](const fs::path& seed) {
        // Written before signing, so the extra file gets a valid record of its own. The refusal is
        // then due to its presence alone and not to a missing or wrong signature.
        std::ofstream(seed / extra, std::ios::binary) << "extra";
        ASSERT_TRUE(testing_support::WriteVersionFile(seed, seed / "bin/game.version", KeysOf(0).privateKey));
    };
}

class DownloadedLauncherCheckTest : public ::testing::TestWithParam<CheckCase> {};

// The check always uses the first public key, whichever key the change signed with. An empty
// change leaves the release as written, which is the genuine case.
TEST_P(DownloadedLauncherCheckTest, OnlyTheSignedProgramPasses) {
    ASSERT_FALSE(KeysOf(0).publicKey.empty());
    TempDir dir;
    const fs::path seed = dir / "LAU0001.tmp";
    ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, kProgram, KeysOf(0).privateKey));
    if (GetParam().change)
        GetParam().change(seed);
    const nstl::string folder((seed / "bin").string().c_str());
    const nstl::string program((seed / GetParam().program).string().c_str());
    EXPECT_EQ(CheckDownloadedLauncher(folder, program, KeysOf(0).publicKey, GetParam().bounds),
              GetParam().verdict);
}

// Removes the old file first, so the bytes go into a new file and never through a link to some
// other place.
void Rewrite(const fs::path& file, const std::string& bytes) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadedLauncherCheckTest,
    ::testing::Values(
        CheckCase{"genuine", {}, DownloadedLauncherVerdict::kGenuine},
        CheckCase{"programMissing", [](const fs::path& seed) { fs::remove(seed / "bin/Launcher.exe"); },
                  DownloadedLauncherVerdict::kMissing},
        CheckCase{"programIsALink",
                  [](const fs::path& seed) {
                      // The link leads to the genuine bytes, so a check that followed it would
                      // find nothing wrong; a link counts as no program at all.
                      fs::rename(seed / "bin/Launcher.exe", seed / "real.exe");
                      fs::create_symlink(seed / "real.exe", seed / "bin/Launcher.exe");
                  },
                  DownloadedLauncherVerdict::kMissing},
        CheckCase{"versionFileMissing", [](const fs::path& seed) { fs::remove(seed / "bin/game.version"); },
                  DownloadedLauncherVerdict::kNoVersionFile},
        CheckCase{"signedWithAnotherKey",
                  [](const fs::path& seed) {
                      // The release is complete and consistent in itself, only signed with the
                      // second key. To the check that is the same as having no version file.
                      ASSERT_FALSE(KeysOf(1).publicKey.empty());
                      ASSERT_TRUE(
                          testing_support::WriteLauncherRelease(seed, kProgram, KeysOf(1).privateKey));
                  },
                  DownloadedLauncherVerdict::kNoVersionFile},
        CheckCase{"versionFileDamaged",
                  [](const fs::path& seed) {
                      std::string bytes = TempDir::read(seed / "bin/game.version");
                      bytes[bytes.size() / 2] ^= 0x20;
                      Rewrite(seed / "bin/game.version", bytes);
                  },
                  DownloadedLauncherVerdict::kNoVersionFile},
        CheckCase{"versionNamesAnotherProgram",
                  [](const fs::path& seed) {
                      // Signed while the program bears the other name and renamed back afterwards:
                      // the signature holds and the bytes are right, but no record speaks of
                      // Launcher.exe.
                      fs::rename(seed / "bin/Launcher.exe", seed / "bin/Other.exe");
                      ASSERT_TRUE(testing_support::WriteVersionFile(seed, seed / "bin/game.version",
                                                                    KeysOf(0).privateKey));
                      fs::rename(seed / "bin/Other.exe", seed / "bin/Launcher.exe");
                  },
                  DownloadedLauncherVerdict::kNoRecord},
        CheckCase{"programLonger",
                  [](const fs::path& seed) { Rewrite(seed / "bin/Launcher.exe", kProgram + "x"); },
                  DownloadedLauncherVerdict::kMismatch},
        CheckCase{"programChangedInTheMiddle",
                  [](const fs::path& seed) {
                      std::string bytes = kProgram;
                      // The length stays the same, so only a comparison of contents that reaches
                      // past the first 20000 bytes can notice the change.
                      bytes[20000] = 'Q';
                      Rewrite(seed / "bin/Launcher.exe", bytes);
                  },
                  DownloadedLauncherVerdict::kMismatch},
        CheckCase{"recordInOtherLetterCase",
                  [](const fs::path& seed) {
                      // File and folder are renamed before signing, so the release is signed under
                      // the upper-case names. The last field of this row points the check at the
                      // renamed program.
                      fs::rename(seed / "bin/Launcher.exe", seed / "bin/LAUNCHER.EXE");
                      fs::rename(seed / "bin", seed / "BIN");
                      ASSERT_TRUE(testing_support::WriteVersionFile(seed, seed / "BIN/game.version",
                                                                    KeysOf(0).privateKey));
                  },
                  DownloadedLauncherVerdict::kGenuine, "BIN/LAUNCHER.EXE"},
        CheckCase{"anotherProgramBeside", SignedWith("bin/RAdizo.exe"),
                  DownloadedLauncherVerdict::kForeignFile},
        CheckCase{"aPageFolderBeside",
                  [](const fs::path& seed) {
                      // The folders have to exist beforehand, since opening an output stream does
                      // not create them. SignedWith only returns a function, which the next line
                      // calls on the spot.
                      fs::create_directories(seed / "bin/Resources/HTMLResources/js");
                      SignedWith("bin/Resources/HTMLResources/js/start.js")(seed);
                  },
                  DownloadedLauncherVerdict::kForeignFile},
        CheckCase{"aLinkBeside", [](const fs::path& seed) { fs::create_symlink("/bin/sh", seed / "bin/sh"); },
                  DownloadedLauncherVerdict::kForeignFile},
        CheckCase{"twoProgramsInOtherCase", SignedWith("bin/launcher.EXE"),
                  DownloadedLauncherVerdict::kForeignFile},
        // Without a sub-folder the download's own torrent and its resume data lie beside the program.
        CheckCase{"theDownloadsOwnTorrentBeside",
                  [](const fs::path& seed) {
                      // These two are written after signing and so have no record, yet they are
                      // tolerated by their exact names. The next row shows the limit:
                      // Launcher.torrent.sh merely begins the same way and is refused, though it
                      // is signed.
                      std::ofstream(seed / "bin/Launcher.torrent") << "torrent";
                      std::ofstream(seed / "bin/Launcher.torrent.fastresume") << "resume";
                  },
                  DownloadedLauncherVerdict::kGenuine},
        CheckCase{"aProgramNamedLikeTheTorrent", SignedWith("bin/Launcher.torrent.sh"),
                  DownloadedLauncherVerdict::kForeignFile},
        CheckCase{"olderGameVersion", Signed(kProgram, "0.9.9"), DownloadedLauncherVerdict::kOlderGame},
        CheckCase{"sameGameVersionInOtherSpelling", Signed(kProgram, "1.0"),
                  DownloadedLauncherVerdict::kGenuine},
        CheckCase{"newerGameVersion", Signed(kProgram, "1.0.10"), DownloadedLauncherVerdict::kGenuine},
        CheckCase{"noGameInstalled",
                  Signed(kProgram, "0.1"),
                  DownloadedLauncherVerdict::kGenuine,
                  "bin/Launcher.exe",
                  {"", "1.5"}},
        CheckCase{"olderLauncher", Signed(ProgramOf("1.4.9")), DownloadedLauncherVerdict::kOlderLauncher},
        // The repair of a damaged launcher and the player's reinstall bring back the running release.
        CheckCase{"sameLauncher", Signed(ProgramOf("1.5.0")), DownloadedLauncherVerdict::kGenuine},
        CheckCase{"newerLauncherByALastPart", Signed(ProgramOf("1.5.0.1")),
                  DownloadedLauncherVerdict::kGenuine},
        CheckCase{"numericNotTextualOrder", Signed(ProgramOf("1.10")), DownloadedLauncherVerdict::kGenuine},
        CheckCase{"programWithoutMark", Signed(std::string(40000, 'P')),
                  DownloadedLauncherVerdict::kOlderLauncher},
        CheckCase{"marksThatDisagree", Signed(ProgramOf("1.6") + ProgramOf("1.7")),
                  DownloadedLauncherVerdict::kOlderLauncher},
        CheckCase{"aMarkWithoutText", Signed(ProgramOf("")), DownloadedLauncherVerdict::kOlderLauncher}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
