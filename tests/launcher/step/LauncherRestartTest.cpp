/*
 * Checks how the launcher starts itself again, from building the command to running real children.
 * BuildRestartCommand is compared field by field, then StartLaunchCommand runs a probe program
 * placed where a launcher would lie, and ProbeRecording reads back the arguments, folder and
 * environment the child saw. The elevated route has the same stages: BuildElevatedParameters for
 * the text, a recording IElevator for the hand-over, and PkexecElevator with a fake pkexec. One
 * list of awkward folder names serves the building, starting and pkexec tests.
 */
#include "launcher/step/LauncherRestart.h"

#include "StepFakes.h"
#include "launcher/step/AppParams.h"
#include "platform/Environment.h"
#include "support/ProbeRecording.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::Narrow;
using testing_support::ProbeRecording;
using testing_support::TempDir;

// The text passes through c_str(), so it would end at an embedded zero byte.
nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// The arguments after the program.
std::vector<std::string> Arguments(const LaunchCommand& command) {
    std::vector<std::string> arguments;
    for (const nstl::wstring& argument : command.arguments)
        arguments.push_back(Narrow(argument));
    return arguments;
}

// The inputs are self, uac, switchPath and key; program, arguments and folder are the expected
// results. The key is both, since it must come out as it went in.
struct RestartCase {
    const char* title;
    bool self;
    bool uac;
    const char* switchPath;
    const char* key;
    const char* program;
    std::vector<std::string> arguments;
    const char* folder;
};

// Ties the cases to the TEST_P. The plain TESTs of the same name don't use this fixture, and gtest
// reports the parameterised ones under Cases/RestartCommand.
class RestartCommand : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartCommand, IsBuiltInTheLauncherForm) {
    const RestartCase& c = GetParam();
    Strong<AppParams> params(new AppParams);
    params->uac = c.uac;
    params->switchPath = Wide(c.switchPath);
    // With self, the path given here is the program to start. Otherwise the program is
    // bin/Launcher.exe under switchPath, and this path without its /bin/Launcher.exe, so
    // /games/Talvor/Patches/Temp/abc, follows /droptemp.
    const LaunchCommand command =
        BuildRestartCommand(c.self, *params, u"/games/Talvor/Patches/Temp/abc/bin/Launcher.exe", Wide(c.key));
    EXPECT_EQ(Narrow(command.program), c.program);
    EXPECT_EQ(Arguments(command), c.arguments);
    EXPECT_EQ(Narrow(command.folder), c.folder);
    EXPECT_EQ(Narrow(command.authKey), c.key) << "the key goes with the command, off its arguments";
}

// The two installed cases reach the same program from "/games/Talvor/" and "/games/Talvor", so a
// separator is added when it is missing and not doubled when it is there. /UAC comes last when uac
// is set. The titles become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RestartCommand,
                         ::testing::Values(RestartCase{"Self",
                                                       true,
                                                       false,
                                                       "",
                                                       "",
                                                       "/games/Talvor/Patches/Temp/abc/bin/Launcher.exe",
                                                       {},
                                                       "/games/Talvor/Patches/Temp/abc/bin"},
                                           RestartCase{"SelfElevatedWithKey",
                                                       true,
                                                       true,
                                                       "",
                                                       "K3y",
                                                       "/games/Talvor/Patches/Temp/abc/bin/Launcher.exe",
                                                       {"/UAC"},
                                                       "/games/Talvor/Patches/Temp/abc/bin"},
                                           RestartCase{"Installed",
                                                       false,
                                                       false,
                                                       "/games/Talvor/",
                                                       "",
                                                       "/games/Talvor/bin/Launcher.exe",
                                                       {"/droptemp", "/games/Talvor/Patches/Temp/abc"},
                                                       "/games/Talvor/bin"},
                                           RestartCase{
                                               "InstalledFolderWithoutSeparator",
                                               false,
                                               true,
                                               "/games/Talvor",
                                               "k",
                                               "/games/Talvor/bin/Launcher.exe",
                                               {"/droptemp", "/games/Talvor/Patches/Temp/abc", "/UAC"},
                                               "/games/Talvor/bin"}),
                         [](const auto& info) { return std::string(info.param.title); });

// Every local user can read a process's command line: the key is never among the arguments, and so
// cannot add switches of its own either.
TEST(RestartCommand, TheKeyIsNeverAnArgument) {
    Strong<AppParams> params(new AppParams);
    // Joined into a command line, this would split into several arguments, among them /update and
    // -UAC. It has to arrive in authKey unchanged, with the argument list empty.
    const std::string hostile = "x /update \"/tmp/evil\" -UAC";
    const LaunchCommand command = BuildRestartCommand(true, *params, u"/g/bin/Launcher.exe", Wide(hostile));
    EXPECT_EQ(Narrow(command.program), "/g/bin/Launcher.exe");
    EXPECT_TRUE(command.arguments.empty());
    EXPECT_EQ(Narrow(command.authKey), hostile);
}

// Folder names that the command-line rules treat specially, or that a program could mistake.
const char* const kAwkwardFolders[] = {
    "with blank", "q\"x", "x\" /rip y", "back\\slash", "trailing\\", "a=b", "100%", "-leading", "Пуск",
};

// The program is what was built from, whatever the folder is called, and the folders are passed as
// they are.
TEST(RestartCommand, AwkwardFoldersStayWhole) {
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        // For "trailing\" the expected program is still root + "/bin/Launcher.exe": a backslash is
        // an ordinary character of the name and doesn't count as the separator.
        const std::string root = std::string("/games/") + name;
        Strong<AppParams> params(new AppParams);
        params->switchPath = Wide(root);
        const LaunchCommand self = BuildRestartCommand(true, *params, Wide(root + "/bin/Launcher.exe"), u"k");
        EXPECT_EQ(Narrow(self.program), root + "/bin/Launcher.exe");
        EXPECT_TRUE(self.arguments.empty());

        const LaunchCommand installed =
            BuildRestartCommand(false, *params, Wide(root + "/Patches/Temp/bin/Launcher.exe"), u"");
        EXPECT_EQ(Narrow(installed.program), root + "/bin/Launcher.exe");
        // The arguments are a list and not one line of text, so no quoting is expected: a folder
        // named x" /rip y stays inside a single element.
        EXPECT_EQ(Arguments(installed), (std::vector<std::string>{"/droptemp", root + "/Patches/Temp"}));
    }
}

// A copy of the probe program where a launcher would lie.
fs::path PlaceProbe(const fs::path& folder, const char* name) {
    fs::create_directories(folder);
    // copy_file throws when the target exists, so a caller that loops over names needs a fresh
    // folder for each round.
    fs::copy_file(PROCESS_PROBE, folder / name);
    return folder / name;
}

TEST(RestartCommand, StartsTheProgramOfAnAwkwardFolderWithItsArguments) {
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path root = dir / name;
        const fs::path program = PlaceProbe(root / "bin", "Launcher.exe");
        ProbeRecording recording(dir / "seen");
        Strong<AppParams> params(new AppParams);
        params->switchPath = Wide(root.string());
        // Just root/bin/Launcher.exe exists on disk. The path under Patches/Temp serves as text
        // from which the /droptemp folder is derived, and nothing is started from there.
        const LaunchCommand command = BuildRestartCommand(
            false, *params, Wide((root / "Patches/Temp/bin/Launcher.exe").string()), u"k y");
        ASSERT_TRUE(StartLaunchCommand(command));
        // The child's first argument is the full path of the program, unlike the pkexec route,
        // where it is relative to the bin folder.
        EXPECT_EQ(recording.Arguments(), (std::vector<std::string>{program.string(), "/droptemp",
                                                                   (root / "Patches/Temp").string()}));
        // canonical resolves any links in the temporary path, since a process sees its working
        // folder with links already resolved.
        EXPECT_EQ(recording.WorkingFolder(), fs::canonical(root / "bin"));
        const std::vector<std::string> environment = recording.Environment();
        // Exactly one entry: none would mean the key was lost, and two would leave it to the
        // reader which one counts. The blank in "k y" must survive as well.
        EXPECT_EQ(std::count(environment.begin(), environment.end(), std::string(kAuthKeyVariable) + "=k y"),
                  1);
    }
    // The launcher's own environment, which every other child inherits, never held the key.
    EXPECT_FALSE(platform::LauncherEnvironment::Get(kAuthKeyVariable));
}

TEST(RestartCommand, WithoutAKeyNothingIsHandedOver) {
    TempDir dir;
    const fs::path program = PlaceProbe(dir / "bin", "Launcher.exe");
    ProbeRecording recording(dir / "seen");
    Strong<AppParams> params(new AppParams);
    ASSERT_TRUE(StartLaunchCommand(BuildRestartCommand(true, *params, Wide(program.string()), u"")));
    EXPECT_EQ(recording.Arguments(), (std::vector<std::string>{program.string()}));
    // rfind from position 0 tests for a prefix. The variable has to be absent altogether; an entry
    // with an empty value would fail here too.
    for (const std::string& entry : recording.Environment())
        EXPECT_NE(entry.rfind(std::string(kAuthKeyVariable) + "=", 0), 0u) << entry;
}

TEST(RestartCommand, AMissingProgramIsAFailedStart) {
    TempDir dir;
    Strong<AppParams> params(new AppParams);
    params->switchPath = Wide((dir / "q\"x").string());
    // The working folder exists and just the program in it is missing, so the failure comes from
    // the program and not from entering the folder.
    fs::create_directories(dir / "q\"x/bin");
    EXPECT_FALSE(StartLaunchCommand(BuildRestartCommand(false, *params, u"/t/bin/Launcher.exe", u"")));
}

// The expected parameters are one text, compared exactly, blanks included. rip stands apart from
// the other inputs because it is passed as an argument and is not read from AppParams.
struct ElevatedCase {
    const char* title;
    bool update;
    bool reinstall;
    const char* switchPath;
    bool rip;
    const char* parameters;
};

class ElevatedParameters : public ::testing::TestWithParam<ElevatedCase> {};

TEST_P(ElevatedParameters, CarryThePendingSwitchAndUac) {
    const ElevatedCase& c = GetParam();
    Strong<AppParams> params(new AppParams);
    params->update = c.update;
    params->reinstall = c.reinstall;
    params->switchPath = Wide(c.switchPath);
    EXPECT_EQ(Narrow(BuildElevatedParameters(*params, c.rip)), c.parameters);
}

// The switch and its quoted folder come first, then " -UAC", then " -rip" when asked for, which is
// why the text starts with a blank when no switch is pending. Update is looked at before
// reinstall, so with both set just /update appears. A quote inside a folder is escaped with a
// backslash: /a"b is written "/a\"b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedParameters,
    ::testing::Values(ElevatedCase{"Plain", false, false, "", false, " -UAC"},
                      ElevatedCase{"Rip", false, false, "", true, " -UAC -rip"},
                      ElevatedCase{"Update", true, false, "/tmp/new", false, "/update \"/tmp/new\" -UAC"},
                      ElevatedCase{"UpdateRip", true, false, "/tmp/new", true,
                                   "/update \"/tmp/new\" -UAC -rip"},
                      ElevatedCase{"UpdateWinsOverReinstall", true, true, "/a", false, "/update \"/a\" -UAC"},
                      ElevatedCase{"Reinstall", false, true, "/b c", false, "/reinstall \"/b c\" -UAC"},
                      ElevatedCase{"UpdateWithoutFolder", true, false, "", false, "/update \" -UAC"},
                      ElevatedCase{"QuoteInFolder", true, false, "/a\"b", false, "/update \"/a\\\"b\" -UAC"}),
    [](const auto& info) { return std::string(info.param.title); });

// Starts nothing: it keeps the program and parameters of the last call and gives the answer the
// test has set, so both outcomes of an elevation can be tried.
class RecordingElevator final : public IElevator {
public:
    bool RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) override {
        // The parameters hide the members of the same names, so this-> is needed to store them.
        this->program = Narrow(program);
        this->parameters = Narrow(parameters);
        return answer;
    }
    bool answer = true;
    std::string program, parameters;
};

TEST(RelaunchElevated, GoesThroughTheElevatorWithTheOwnProgram) {
    Strong<AppParams> params(new AppParams);
    params->reinstall = true;
    params->switchPath = u"/tmp/x";
    // RelaunchElevated takes neither the parameters nor the elevator as arguments; it uses the
    // ones installed here. Both are process-wide, so they are set before the call and cleared at
    // the end, or later tests would find them.
    SetAppParams(params);
    // Shared, so that the test can still read the record and change the answer after handing the
    // elevator over.
    auto elevator = std::make_shared<RecordingElevator>();
    SetElevator(elevator);
    EXPECT_TRUE(RelaunchElevated(true));
    // The program is that of the running test, whose path depends on the build, so the test asks
    // merely that there is one.
    EXPECT_FALSE(elevator->program.empty());
    EXPECT_EQ(elevator->parameters, "/reinstall \"/tmp/x\" -UAC -rip");
    // The elevator's answer is the result of the relaunch, so a refusal must come back as false.
    elevator->answer = false;
    EXPECT_FALSE(RelaunchElevated(false));
    SetElevator(nullptr);
    SetAppParams(nullptr);
}

// A folder holding the fake pkexec, found before the system's.
class FakePkexecFolder {
public:
    // The link carries the name the elevator searches for. The folder goes with this object, so it
    // has to outlive the elevators that use Search().
    FakePkexecFolder() { fs::create_symlink(FAKE_PKEXEC, dir_ / "pkexec"); }
    std::vector<std::string> Search() const { return {dir_.path().string(), "/usr/bin"}; }

private:
    TempDir dir_;
};

TEST(PkexecElevator, StartsTheProgramOfAnAwkwardFolderWithItsSwitches) {
    FakePkexecFolder pkexec;
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path program = PlaceProbe(dir / name / "bin", "Launcher.exe");
        ProbeRecording recording(dir / "seen");
        PkexecElevator elevator(pkexec.Search());
        // Adds an equals sign, a blank and something that looks like a switch. If quoting failed
        // anywhere on the way, -rip would turn up as an argument of its own. The folder need not
        // exist, as it is just passed along.
        const std::string update = (dir / name).string() + "=1 -rip";
        Strong<AppParams> params(new AppParams);
        params->update = true;
        params->switchPath = Wide(update);
        // The parameters travel as one quoted text, which RunElevated has to split again: /update
        // "folder" -UAC becomes three arguments, with the escapes inside the folder undone.
        ASSERT_TRUE(elevator.RunElevated(Wide(program.string()), BuildElevatedParameters(*params, false)));
        // The program is named relative to its bin folder, which is also the working folder. A
        // full path through "a=b" would hold an equals sign, and env would read it as a variable
        // to set.
        EXPECT_EQ(recording.Arguments(),
                  (std::vector<std::string>{"./Launcher.exe", "/update", update, "-UAC"}));
        EXPECT_EQ(recording.WorkingFolder(), fs::canonical(dir / name / "bin"));
    }
}

TEST(PkexecElevator, AStartThatFailsIsAnsweredAsAFailure) {
    FakePkexecFolder pkexec;
    TempDir dir;
    // This one does exist, so in the last two attempts the program itself can't be the cause of
    // the failure.
    const fs::path program = PlaceProbe(dir / "a=b" / "bin", "Launcher.exe");
    ProbeRecording recording(dir / "seen");
    PkexecElevator elevator(pkexec.Search());

    EXPECT_FALSE(elevator.RunElevated(Wide((dir / "a=b/bin/Missing").string()), u" -UAC"))
        << "env finds no program";
    // Starting from inside the folder doesn't help here, because the equals sign is in the file
    // name itself: "./Laun=cher" still looks like an assignment.
    EXPECT_FALSE(elevator.RunElevated(Wide((dir / "a=b/bin/Laun=cher").string()), u" -UAC"))
        << "a name env would read as a variable is not started";
    // Set in the launcher's environment, from which the fake pkexec gets it, and unset afterwards
    // so that later starts are not refused.
    platform::LauncherEnvironment::Set("FAKE_PKEXEC_REFUSE", "1");
    EXPECT_FALSE(elevator.RunElevated(Wide(program.string()), u" -UAC")) << "the user said no";
    platform::LauncherEnvironment::Unset("FAKE_PKEXEC_REFUSE");
    // The probe's done file would be there if one of the three attempts had run it after all.
    EXPECT_FALSE(fs::exists(dir / "seen/done"));

    // "empty" is never created and is the whole search list, so neither the fake nor a system
    // pkexec can be found.
    PkexecElevator nowhere({(dir / "empty").string()});
    EXPECT_FALSE(nowhere.RunElevated(Wide(program.string()), u" -UAC")) << "no pkexec to be found";
}

} // namespace
