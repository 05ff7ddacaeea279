/*
 * Checks how the launcher deals with other processes: recognising an older launcher as its parent,
 * ending the diagnostic tool of its own folder, and starting the patch applier. The parent rules
 * are tried on paths to empty files, while the tool and applier tests run copies of one probe
 * program, whose file name and folder decide how they are treated. The applier's argument list is
 * first compared as text, then passed to StartPatchApplier and read back from the files the probe
 * writes. Every test that needs files has its own temporary folder, and the one that moves the
 * process's current folder puts it back through CurrentFolder.
 */
#include "launcher/shell/LauncherProcesses.h"

#include "platform/Process.h"
#include "platform/ProcessList.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace LauncherProcesses;

// Narrows each UTF-16 unit to one char, which is right for ASCII only. The argument table that
// uses it keeps to ASCII.
std::string Str(const nstl::wstring& text) {
    return std::string(text.c_str(), text.c_str() + text.size());
}

// Two rules make a parent an older launcher: the launcher's own file name in any letter case in
// another folder, or, with the update switch on, a program that is or lies below the switch path.
TEST(OlderLauncherTest, WhichParentIsAnOlderLauncher) {
    testing_support::TempDir dir;
    const fs::path own = dir.write("Talvor/bin/Launcher.exe", "");
    const fs::path temp = dir.write("Talvor/Patches/Temp/bin/Launcher.exe", "");
    const fs::path explorer = dir.write("Windows/explorer.exe", "");
    // Its name differs from the launcher's, so only the switch path can mark it as older. With
    // Talvor/Patches/Temp it lies below and counts; with Elsewhere it does not.
    const fs::path renamed = dir.write("Talvor/Patches/Temp/bin/NewLauncher.exe", "");
    // The folder exists, so the unrelated case fails for where it lies and not because the path is
    // missing.
    fs::create_directories(dir / "Elsewhere");

    struct Case {
        const char* what;
        fs::path parent;
        bool updateOrReinstall;
        std::string switchPath;
        bool older;
    } cases[] = {
        {"same file name, another folder", temp, false, "", true},
        {"same file name in other letter case", dir.write("Old/LAUNCHER.EXE", ""), false, "", true},
        {"explorer", explorer, false, "", false},
        {"explorer even after an update", explorer, true, (dir / "Talvor").string(), false},
        {"update: switch folder above the parent", renamed, true, (dir / "Talvor/Patches/Temp").string(),
         true},
        {"update: switch folder written another way", renamed, true,
         (dir / "Talvor/Patches/../Patches/Temp/").string(), true},
        {"update: switch folder is the program itself", renamed, true, renamed.string(), true},
        {"update: unrelated switch folder", renamed, true, (dir / "Elsewhere").string(), false},
        {"switch folder without the update switch", renamed, false, (dir / "Talvor/Patches/Temp").string(),
         false},
        {"update: empty switch folder", renamed, true, "", false},
        {"no parent path", fs::path(), true, (dir / "Talvor").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsOlderLauncher(own.string(), c.parent.string(), c.updateOrReinstall, c.switchPath),
                  c.older);
    }
}

TEST(OlderLauncherTest, ParentOfTheTestIsNoLauncher) {
    // The real parent here is whatever started the test. With no time to wait, a wrong match would
    // not hold up the run.
    EXPECT_FALSE(WaitForOlderLauncher(false, "", std::chrono::milliseconds(0)));
}

TEST(PatchApplierTest, Arguments) {
    // Without a job the list is empty even when there is a key, which means nothing to start. An
    // empty key leaves out "-authkey" as well as its value.
    struct Case {
        const char16_t* job;
        const char16_t* key;
        std::vector<std::string> expected;
    } cases[] = {
        {u"", u"", {}},
        {u"", u"KEY", {}},
        {u"../Patches/patching.cmd", u"", {"./Upkeeper.exe", "../Patches/patching.cmd"}},
        {u"../Patches/patching.cmd",
         u"K3Y",
         {"./Upkeeper.exe", "../Patches/patching.cmd", "-authkey", "K3Y"}},
        // Neither a key nor a job file can add arguments of their own.
        {u"../Patches/patching.cmd",
         u"K -x \"y",
         {"./Upkeeper.exe", "../Patches/patching.cmd", "-authkey", "K -x \"y"}},
        {u"/g/a \"b\\/patching.cmd", u"", {"./Upkeeper.exe", "/g/a \"b\\/patching.cmd"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const nstl::wstring& argument : PatchApplierArguments(u"Upkeeper.exe", c.job, c.key))
            arguments.push_back(Str(argument));
        EXPECT_EQ(arguments, c.expected);
    }
}

// A stand-in program copied under another name into a folder of the test.
fs::path CopyProbe(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path target = folder / name;
    // A real copy makes the running program's path lie in the test's folder; a symbolic link would
    // lead back to the probe's own place.
    fs::copy_file(PROCESS_PROBE, target, fs::copy_options::overwrite_existing);
    return target;
}

// The first argument is the program's own path by convention, so the given ones follow it. A
// failed start is reported here without ending the test, so callers assert on the returned
// process.
platform::Process StartCopy(const fs::path& program, std::vector<std::string> arguments) {
    platform::ProcessStartInfo info;
    info.program = program.string();
    info.arguments = {program.string()};
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    std::error_code error;
    auto process = platform::Process::Start(info, error);
    EXPECT_FALSE(error) << error.message();
    return process;
}

TEST(DiagToolTest, ToolBesideTheLauncherIsAskedToEnd) {
    testing_support::TempDir dir;
    const fs::path launcher = CopyProbe(dir / "Talvor/bin", "Launcher");
    const fs::path tool = CopyProbe(dir / "Talvor/bin", "TQdiag.exe");
    const fs::path otherTool = CopyProbe(dir / "Other/bin", "TQdiag.exe");

    // Both tools have the same file name and keep running until they are ended, so only the folder
    // tells them apart.
    platform::Process ours = StartCopy(tool, {"sleep", "60000"});
    platform::Process theirs = StartCopy(otherTool, {"sleep", "60000"});
    ASSERT_TRUE(ours && theirs);

    EXPECT_TRUE(IsProcessInLauncherFolder(ours.id(), launcher.string()));
    EXPECT_FALSE(IsProcessInLauncherFolder(theirs.id(), launcher.string()));
    // Id 0 names no program in the folder and has to give false.
    EXPECT_FALSE(IsProcessInLauncherFolder(0, launcher.string()));

    EXPECT_TRUE(CloseDiagTool(launcher.string(), std::chrono::seconds(20)));
    EXPECT_TRUE(ours.Wait(std::chrono::seconds(20)));
    // A signal, not an exit code, shows that the tool was stopped from outside and did not finish
    // by itself.
    EXPECT_TRUE(ours.TerminationSignal().has_value()) << "ended by the polite stop";
    EXPECT_TRUE(theirs.IsRunning()) << "the tool of another installation is left alone";
    theirs.Terminate(0);

    // Nothing runs any more: nothing to close.
    EXPECT_FALSE(CloseDiagTool(launcher.string()));
}

TEST(DiagToolTest, AnIdThatNoLongerBelongsToTheToolIsLeftAlone) {
    // The ids a search found earlier: by the time they are held, one of them may belong to another
    // program (the tool ended and its id was given out again), here played by a program of another
    // name in the same folder and by the tool of another installation.
    testing_support::TempDir dir;
    const fs::path launcher = CopyProbe(dir / "Talvor/bin", "Launcher");
    platform::Process other = StartCopy(CopyProbe(dir / "Talvor/bin", "Helper"), {"sleep", "60000"});
    platform::Process foreign = StartCopy(CopyProbe(dir / "Other/bin", "TQdiag.exe"), {"sleep", "60000"});
    platform::Process tool = StartCopy(CopyProbe(dir / "Talvor/bin", "TQdiag.exe"), {"sleep", "60000"});
    ASSERT_TRUE(other && foreign && tool);

    // The test's own id is in the list too: if name and folder were not checked again for each id,
    // the test itself would be ended.
    EXPECT_FALSE(CloseDiagToolProcesses({other.id(), foreign.id(), platform::CurrentProcessId()},
                                        launcher.string(), std::chrono::seconds(20)));
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(foreign.IsRunning());

    // One matching id is enough for true, and the helper beside it is still passed over.
    EXPECT_TRUE(CloseDiagToolProcesses({other.id(), tool.id()}, launcher.string(), std::chrono::seconds(20)));
    EXPECT_TRUE(tool.Wait(std::chrono::seconds(20)));
    EXPECT_TRUE(other.IsRunning());
    other.Terminate(0);
    foreign.Terminate(0);
}

TEST(DiagToolTest, ToolNameInAnotherLetterCaseIsFound) {
    testing_support::TempDir dir;
    const fs::path launcher = CopyProbe(dir / "bin", "Launcher");
    // Differs from TQdiag.exe in letter case alone, at both the start and the extension.
    platform::Process tool = StartCopy(CopyProbe(dir / "bin", "tqdiag.EXE"), {"sleep", "60000"});
    EXPECT_TRUE(CloseDiagTool(launcher.string(), std::chrono::seconds(20)));
    EXPECT_TRUE(tool.Wait(std::chrono::seconds(20)));
}

// Changes the current folder for one scope and restores it on the way out, also when an assertion
// leaves the test early.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(previous); }

private:
    fs::path previous;
};

TEST(PatchApplierTest, ApplierStartsBesideTheLauncherWithItsArguments) {
    testing_support::TempDir dir;
    const fs::path launcher = CopyProbe(dir / "bin", "Launcher");
    CopyProbe(dir / "bin", "Upkeeper.exe");
    fs::create_directories(dir / "seen");
    // Declared after dir and so destroyed before it: the process has left the folder by the time
    // it is removed.
    CurrentFolder inBin(dir / "bin");

    // An empty list, as PatchApplierArguments gives without a job, starts nothing and returns
    // false.
    EXPECT_FALSE(StartPatchApplier({}, launcher.string()));
    // The probe's first argument says what it does; the second is the folder it reports to. A key of
    // blanks, quotes, backslashes and non-ASCII letters arrives as one argument, as it was.
    std::vector<nstl::wstring> arguments = PatchApplierArguments(
        u"Upkeeper.exe", nstl::wstring((dir / "seen").u16string().c_str()), u"K \"3\\\" Ключ\\");
    // Goes in behind the program name, which moves the job path to second place, where the probe
    // looks for its folder: ./Upkeeper.exe, describe, the folder, -authkey, the key.
    arguments.insert(arguments.begin() + 1, nstl::wstring(u"describe"));
    EXPECT_TRUE(StartPatchApplier(arguments, launcher.string()));

    // The probe writes "done" after everything else it reports.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // StartPatchApplier returns no process to wait for, so the file is polled. After the deadline
    // the loop gives up and the comparisons below fail.
    while (!fs::exists(dir / "seen/done") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string seen = testing_support::TempDir::read(dir / "seen/argv");
    // The probe ends each argument with a zero byte, so a key split at its blanks would show. The
    // zeros are added as single chars because a C string literal would stop at them.
    const std::string expected = std::string("./Upkeeper.exe") + '\0' + "describe" + '\0' +
                                 (dir / "seen").string() + '\0' + "-authkey" + '\0' + "K \"3\\\" Ключ\\" +
                                 '\0';
    EXPECT_EQ(seen, expected);
    // The system reports the working folder with links resolved, so the expected path is resolved
    // too.
    EXPECT_EQ(fs::path(testing_support::TempDir::read(dir / "seen/cwd")), fs::canonical(dir / "bin"));
}

} // namespace
