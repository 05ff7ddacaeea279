// The applier stand-in against job files the launcher writes: what later tests of the patch road rely on.

#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/update/patch/PatchJob.h"
#include "platform/Process.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Builds a small installation in a temporary folder: the applier in bin, with Patches, data and
// Profiles beside it, so that "../Patches/" leads from bin to the patches.
class UpkeeperStandin : public testing::Test {
protected:
    UpkeeperStandin() {
        fs::create_directories(dir / "bin");
        fs::copy_file(testing_support::StandInPath("upkeeper_standin"), Applier());
        params->patchesPath = u"../Patches/";
    }

    fs::path Applier() const { return dir / "bin/Upkeeper.exe"; }

    // Puts the program's path in front of the arguments, runs it from bin and waits for it to end.
    // A failed start is reported here and gives no value.
    std::optional<std::uint32_t> Run(std::vector<std::string> arguments) {
        platform::ProcessStartInfo info;
        info.program = Applier().string();
        arguments.insert(arguments.begin(), Applier().string());
        info.arguments = arguments;
        info.workingFolder = (dir / "bin").string();
        std::error_code error;
        platform::Process process = platform::Process::Start(info, error);
        EXPECT_FALSE(error) << error.message();
        if (!process)
            return std::nullopt;
        process.Wait();
        return process.ExitCode();
    }

    // Writes the job from inside bin, as the launcher does.
    void WriteJob(const MultiPatch& set) {
        // The job's location is relative, so the folder decides where it lands. It is restored
        // before the assertion, which on failure returns from this helper only and not from the
        // calling test.
        const fs::path previous = fs::current_path();
        fs::current_path(dir / "bin");
        const bool written = WritePatchingCmd(nullptr, *params, set);
        fs::current_path(previous);
        ASSERT_TRUE(written);
    }

    TempDir dir;
    Strong<AppParams> params{new AppParams};
};

// Version and folder are separate: 1.0.1 may lie in folder a. The version file is named even if
// nobody wrote it, so a test must create it itself.
PatchDescription Step(const char16_t* version, const char16_t* folder,
                      std::initializer_list<const char16_t*> files) {
    PatchDescription d;
    d.version = version;
    d.gameVersionFile =
        nstl::wstring(u"../Patches/") + nstl::wstring(folder) + nstl::wstring(u"/game.version");
    for (const char16_t* f : files)
        d.patchFiles.push_back(nstl::wstring(u"../Patches/") + nstl::wstring(folder) + u"/" +
                               nstl::wstring(f));
    return d;
}

TEST_F(UpkeeperStandin, AppliesTheJobInOrderAndInstallsTheLastVersionFile) {
    dir.write("data/old.bin", "old");
    dir.write("data/keep.bin", "keep");
    // The number after put is the count of content bytes that follow the line break. "first" is 5
    // bytes, so the next command begins right after it, with no break between.
    dir.write("Patches/a/one.patch", "put data/new.bin 5\nfirstdel data/old.bin\n");
    dir.write("Patches/a/game.version", "version a");
    // Writes the same file as the first patch, so the final content "second" shows that the
    // patches ran in job order.
    dir.write("Patches/b/two.patch", "put data/new.bin 6\nsecond");
    dir.write("Patches/b/game.version", "version b");
    MultiPatch set;
    set.patches.push_back(Step(u"1.0.1", u"a", {u"one.patch"}));
    set.patches.push_back(Step(u"1.0.2", u"b", {u"two.patch"}));
    WriteJob(set);

    EXPECT_EQ(Run({"../Patches/patching.cmd", "-authkey", "K1"}), 0u);
    EXPECT_EQ(TempDir::read(dir / "data/new.bin"), "second");
    EXPECT_FALSE(fs::exists(dir / "data/old.bin"));
    EXPECT_EQ(TempDir::read(dir / "data/keep.bin"), "keep");
    EXPECT_EQ(TempDir::read(dir / "Profiles/game.version"), "version b");
    // The log records the full command line and the working folder, which shows that the extra
    // arguments arrived unchanged.
    EXPECT_EQ(TempDir::read(dir / "bin/upkeeper-runs.log"),
              Applier().string() + " ../Patches/patching.cmd -authkey K1\t" + (dir / "bin").string() + "\n");
}

TEST_F(UpkeeperStandin, RefusesPathsOutsideTheGameRoot) {
    // Three ways out of the root: a path that climbs at once, an absolute path, and one that first
    // enters data and then climbs two levels, ending one above the root.
    for (const char* line : {"put ../outside.bin 1\nx", "put /tmp/outside.bin 1\nx", "del data/../../x\n"}) {
        SCOPED_TRACE(line);
        dir.write("Patches/a/bad.patch", line);
        dir.write("Patches/a/game.version", "v");
        MultiPatch set;
        set.patches.push_back(Step(u"1.0.1", u"a", {u"bad.patch"}));
        WriteJob(set);
        // An empty result would also differ from 0, but Run has already reported a failed start by
        // then.
        EXPECT_NE(Run({"../Patches/patching.cmd"}), 0u);
        EXPECT_FALSE(fs::exists(dir / "outside.bin"));
        // The version file must not be installed when a patch is refused, or the installation
        // would claim a release it does not have.
        EXPECT_FALSE(fs::exists(dir / "Profiles/game.version"));
    }
}

TEST_F(UpkeeperStandin, VersionQueryAnswersTheNumberBesideIt) {
    // Asked before the file exists, so this is the default answer of 1. Afterwards the text "7"
    // with a line break must give 7.
    EXPECT_EQ(Run({"-version"}), 1u);
    dir.write("bin/upkeeper-version.txt", "7\n");
    EXPECT_EQ(Run({"-version"}), 7u);
}

} // namespace
