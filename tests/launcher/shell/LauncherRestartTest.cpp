/*
 * Checks how the launcher composes the command lines for starting itself again. One table covers
 * the restart command and its working folder, a second the parameter string for an elevated start,
 * and the last test follows that string into a recording elevator. The two builders take their
 * AppParams as an argument, while RelaunchElevated reads process-wide settings that its test has
 * to install and clear again. Expected values are narrow strings, converted by Wide and Narrow at
 * the edges of each call.
 */
#include "launcher/shell/LauncherRestart.h"

#include "ShellFakes.h"
#include "launcher/shell/AppParams.h"
#include "platform/CommandLine.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using shell_test::Narrow;

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// One row of the restart table. With self set, the program path handed to the builder is started
// again; otherwise the launcher below switchPath is. The last two fields are the expected results.
struct RestartCase {
    const char* title;
    bool self;
    bool uac;
    const char* switchPath;
    const char* key;
    const char* commandLine;
    const char* folder;
};

class RestartCommand : public ::testing::TestWithParam<RestartCase> {};

// In the Installed row the running program is /games/Talvor/Patches/Temp/abc/bin/Launcher.exe: two
// levels up gives the /droptemp folder /games/Talvor/Patches/Temp/abc, while program and working
// folder come from switchPath.
TEST_P(RestartCommand, IsBuiltInTheLauncherForm) {
    const RestartCase& c = GetParam();
    Strong<AppParams> params(new AppParams);
    params->uac = c.uac;
    params->switchPath = Wide(c.switchPath);
    const LaunchCommand command =
        BuildRestartCommand(c.self, *params, u"/games/Talvor/Patches/Temp/abc/bin/Launcher.exe", Wide(c.key));
    EXPECT_EQ(Narrow(command.commandLine), c.commandLine);
    EXPECT_EQ(Narrow(command.folder), c.folder);
}

// The order of switches is fixed: /droptemp, /UAC, /authkey. An empty key leaves /authkey out, and
// switchPath gives the same program with or without its final separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartCommand,
    ::testing::Values(
        RestartCase{"Self", true, false, "", "", "\"/games/Talvor/Patches/Temp/abc/bin/Launcher.exe\"",
                    "/games/Talvor/Patches/Temp/abc/bin"},
        RestartCase{"SelfElevatedWithKey", true, true, "", "K3y",
                    "\"/games/Talvor/Patches/Temp/abc/bin/Launcher.exe\" /UAC /authkey K3y",
                    "/games/Talvor/Patches/Temp/abc/bin"},
        RestartCase{"Installed", false, false, "/games/Talvor/", "",
                    "\"/games/Talvor/bin/Launcher.exe\" /droptemp \"/games/Talvor/Patches/Temp/abc\"",
                    "/games/Talvor/bin"},
        RestartCase{"InstalledFolderWithoutSeparator", false, true, "/games/Talvor", "k",
                    "\"/games/Talvor/bin/Launcher.exe\" /droptemp \"/games/Talvor/Patches/Temp/abc\" /UAC "
                    "/authkey k",
                    "/games/Talvor/bin"}),
    [](const auto& info) { return std::string(info.param.title); });

// The key holds spaces, quotes and words that look like switches. Splitting the finished line by
// the Windows rules must give three arguments with the key unchanged as the last, so the test pins
// the effect of the quoting and not its spelling.
TEST(RestartCommand, AKeyCannotAddSwitchesOfItsOwn) {
    Strong<AppParams> params(new AppParams);
    const std::string hostile = "x /update \"/tmp/evil\" -UAC";
    const LaunchCommand command = BuildRestartCommand(true, *params, u"/g/bin/Launcher.exe", Wide(hostile));
    const std::vector<std::string> argv = platform::SplitWindowsCommandLine(Narrow(command.commandLine));
    EXPECT_EQ(argv, (std::vector<std::string>{"/g/bin/Launcher.exe", "/authkey", hostile}));
}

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

// Update is looked at before reinstall, and -rip comes last. A quote inside the folder is escaped:
// /a"b becomes "/a\"b".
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

// Keeps the last request as narrow text and returns whatever answer the test has set.
class RecordingElevator final : public IElevator {
public:
    bool RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) override {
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
    SetAppParams(params);
    auto elevator = std::make_shared<RecordingElevator>();
    SetElevator(elevator);
    EXPECT_TRUE(RelaunchElevated(true));
    EXPECT_FALSE(elevator->program.empty());
    EXPECT_EQ(elevator->parameters, "/reinstall \"/tmp/x\" -UAC -rip");
    // The elevator's answer comes back as the result, so a refused elevation reads as false.
    elevator->answer = false;
    EXPECT_FALSE(RelaunchElevated(false));
    // Both settings outlive the test, so they are cleared for the tests that run after it.
    SetElevator(nullptr);
    SetAppParams(nullptr);
}

} // namespace
