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

struct Keys {
    TempDir dir;
    std::vector<std::uint8_t> publicKey;
    fs::path privateKey;
};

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

const std::string kProgram(40000, 'P');

struct CheckCase {
    const char* name;
    // Changes the release after it was signed with the first key.
    std::function<void(const fs::path& seed)> change;
    DownloadedLauncherVerdict verdict;
    const char* program = "bin/Launcher.exe";
};

class DownloadedLauncherCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DownloadedLauncherCheckTest, OnlyTheSignedProgramPasses) {
    ASSERT_FALSE(KeysOf(0).publicKey.empty());
    TempDir dir;
    const fs::path seed = dir / "LAU0001.tmp";
    ASSERT_TRUE(testing_support::WriteLauncherRelease(seed, kProgram, KeysOf(0).privateKey));
    if (GetParam().change)
        GetParam().change(seed);
    const nstl::string folder((seed / "bin").string().c_str());
    const nstl::string program((seed / GetParam().program).string().c_str());
    EXPECT_EQ(CheckDownloadedLauncher(folder, program, KeysOf(0).publicKey), GetParam().verdict);
}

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
                      fs::rename(seed / "bin/Launcher.exe", seed / "real.exe");
                      fs::create_symlink(seed / "real.exe", seed / "bin/Launcher.exe");
                  },
                  DownloadedLauncherVerdict::kMissing},
        CheckCase{"versionFileMissing", [](const fs::path& seed) { fs::remove(seed / "bin/game.version"); },
                  DownloadedLauncherVerdict::kNoVersionFile},
        CheckCase{"signedWithAnotherKey",
                  [](const fs::path& seed) {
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
                      bytes[20000] = 'Q';
                      Rewrite(seed / "bin/Launcher.exe", bytes);
                  },
                  DownloadedLauncherVerdict::kMismatch},
        CheckCase{"recordInOtherLetterCase",
                  [](const fs::path& seed) {
                      fs::rename(seed / "bin/Launcher.exe", seed / "bin/LAUNCHER.EXE");
                      fs::rename(seed / "bin", seed / "BIN");
                      ASSERT_TRUE(testing_support::WriteVersionFile(seed, seed / "BIN/game.version",
                                                                    KeysOf(0).privateKey));
                  },
                  DownloadedLauncherVerdict::kGenuine, "BIN/LAUNCHER.EXE"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
