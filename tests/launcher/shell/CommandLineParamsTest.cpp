/*
 * Checks how the launcher's parameters are filled in: defaults and configuration files first, then
 * the argument list. `Build()` makes a fresh `AppParams`, puts in a key if one was handed over,
 * and passes it to the constructor of `CommandLineParams`, which fills the rest.
 * `ParseCommandLine` then changes that same object, and the tests read the outcome through
 * `params`, which is empty until `Build()` has run. Construction also moves the current folder of
 * the whole process, so the fixture remembers the old one and goes back to it.
 */
#include "launcher/shell/CommandLineParams.h"

#include "basic/GlobalVar.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"
#include "platform/Environment.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using step_test::Narrow;
using testing_support::TempDir;

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

// A game folder with its "bin"; the constructor of the command-line object makes "bin" the current
// folder, which the fixture gives back afterwards.
struct GameFolder : ::testing::Test {
    // Only "bin" is made here, so a "Patches", "Profiles" or "Personal" folder seen later was
    // created by the code under test or by the test itself.
    GameFolder() : before(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir / "game" / "bin");
    }
    // The body runs before the members are destroyed, so the process has already left "bin" when
    // `dir` goes away.
    ~GameFolder() override { std::filesystem::current_path(before); }

    // Each call replaces `params`, so values read after a second call belong to the new object.
    // The key is set before the constructor runs, which lets a test see that construction keeps
    // it.
    Strong<CommandLineParams> Build(const nstl::wstring& handedOverKey = nstl::wstring()) {
        params = new AppParams;
        params->authKey = handedOverKey;
        return Strong<CommandLineParams>(
            new CommandLineParams(params, Wide((dir / "game/bin/Launcher.exe").string())));
    }

    std::filesystem::path before;
    TempDir dir;
    Strong<AppParams> params;
};

TEST_F(GameFolder, SetUpFillsTheDefaultsAndMakesTheOwnFolderCurrent) {
    Strong<CommandLineParams> line = Build();
    // `canonical` resolves symbolic links, which the current folder reported by the system no
    // longer contains; without it the comparison would fail where the temporary folder is reached
    // through a link.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "game" / "bin"));
    const AppParams& p = *params;
    // The relative paths count from "bin", now the current folder: "../Patches/" is
    // "game/Patches", which the directory check below confirms.
    EXPECT_EQ(Narrow(p.rootPath), "../");
    EXPECT_EQ(Narrow(p.workPath), "./");
    EXPECT_EQ(Narrow(p.patchesPath), "../Patches/");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "game" / "Patches"));
    // Unlike its neighbours, this path is kept without a leading "../".
    EXPECT_EQ(Narrow(p.versionFilePath), "Profiles/game.version");
    EXPECT_EQ(Narrow(p.userConfigPath), "../Personal/Global.cfg");
    EXPECT_EQ(Narrow(p.hostConfigPath), "../Profiles/Launcher.cfg");
    EXPECT_EQ(Narrow(p.screenshotsPath), "../Personal/Screenshots/");
    EXPECT_EQ(Narrow(p.exePath), (dir / "game/bin/Launcher.exe").string());
    EXPECT_EQ(Narrow(p.firewallRuleName), "Talvor Launcher");
    EXPECT_EQ(Narrow(p.firewallRuleGroup), "Talvor Online");
    EXPECT_TRUE(p.authKey.empty());
    // No switch is waiting for its value before any argument has been parsed.
    EXPECT_EQ(line->GetPending(), CommandLineParams::kNothing);
}

TEST_F(GameFolder, TheServerRecordAndLoginComeFromTheConfigurationFiles) {
    struct Case {
        const char* title;
        const char* hostFile; // null: no file
        const char* userFile;
        const char* host;
        const char* basePath;
        int port;
        int timeout;
        int hostType;
        const char* login;
    };
    // The order of the rows matters, because values outlive the `AppParams` they were read into:
    // "NoFiles" expects the timeout 1500 and the login "x" that "CapitalPatch" left behind. The
    // rows also fix two conversions: the timeout "30000.9" loses its fraction and becomes 30000,
    // and the host type is compared with letter case, so "Patch" gives `kOtherServer` where
    // "patch" gives `kPatchServer`.
    const Case cases[] = {
        {"Files",
         "hostIP = \"patch.example\"\nhostPort = \"8080\"\nhostPath = \"/p/\"\nhostTimeout = "
         "\"30000.9\"\nhostType = \"patch\"\n",
         "launcherLogin = \"Игрок\"\n", "patch.example", "/p/", 8080, 30000, ServerConfig::kPatchServer,
         "Игрок"},
        {"CapitalPatch", "hostType = \"Patch\"\nhostTimeout = \"1500\"\n", "launcherLogin = \"x\"\n",
         "patch.talvor-online.example", "/", 80, 1500, ServerConfig::kOtherServer, "x"},
        // Without files the string table's server stays; what no file sets keeps its earlier value.
        {"NoFiles", nullptr, nullptr, "patch.talvor-online.example", "/", 80, 1500,
         ServerConfig::kOtherServer, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Files of the previous row would otherwise still be read, and "NoFiles" would not be a
        // case without files.
        std::filesystem::remove_all(dir / "game" / "Profiles");
        std::filesystem::remove_all(dir / "game" / "Personal");
        if (c.hostFile)
            dir.write("game/Profiles/Launcher.cfg", c.hostFile);
        if (c.userFile)
            dir.write("game/Personal/Global.cfg", c.userFile);
        Build();
        EXPECT_STREQ(params->server.host.c_str(), c.host);
        EXPECT_STREQ(params->server.basePath.c_str(), c.basePath);
        EXPECT_EQ(params->server.port, c.port);
        EXPECT_EQ(params->server.timeout, c.timeout);
        EXPECT_EQ(params->server.hostType, c.hostType);
        EXPECT_EQ(Narrow(params->login), c.login);
        // Undoes the folder change made by `Build()`, so each row starts from the same place.
        std::filesystem::current_path(before);
    }
}

// The test writes no configuration file, so both lines found below come from the launcher's code.
// The screenshot folder shows that the store also holds a default which nobody set here.
TEST_F(GameFolder, SaveLoginWritesThePlayersStore) {
    Build();
    params->login = u"newcomer";
    params->SaveLogin();
    const std::string saved = TempDir::read(dir / "game/Personal/Global.cfg");
    EXPECT_NE(saved.find("launcherLogin = \"newcomer\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("screenshot_dir = \"../Personal/Screenshots/\""), std::string::npos) << saved;
}

// The five flags stand in the order uac, rip, update, reinstall, dropTemp, which is how the bare
// booleans in the rows below have to be read.
struct SwitchCase {
    const char* title;
    std::vector<std::string> arguments;
    bool uac, rip, update, reinstall, dropTemp;
    const char* switchPath;
    const char* authKey;
};

// `GameFolder` is already a gtest `Test`, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class Switches : public GameFolder, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, AreReadExactly) {
    const SwitchCase& c = GetParam();
    // No key is handed over, so a key found afterwards can only come from the arguments.
    Strong<CommandLineParams> line = Build();
    line->ParseCommandLine(c.arguments);
    EXPECT_EQ(params->uac, c.uac);
    EXPECT_EQ(params->rip, c.rip);
    EXPECT_EQ(params->update, c.update);
    EXPECT_EQ(params->reinstall, c.reinstall);
    EXPECT_EQ(params->dropTemp, c.dropTemp);
    EXPECT_EQ(Narrow(params->switchPath), c.switchPath);
    EXPECT_EQ(Narrow(params->authKey), c.authKey);
}

// Switches match with exact letter case: "/Update" is ignored, so "../new" is left as a bare word
// and becomes the key. A known switch is obeyed even where a folder is awaited: "/update", "/r"
// sets rip and leaves the folder empty. Another slash word there is taken as the folder, but never
// as a key. In "TwoFolders" both flags stay set while "/b" replaces "/a". "UAC" leaves the wait
// for a folder open, so the "/f" after it is still stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Switches,
    ::testing::Values(
        SwitchCase{"None", {}, false, false, false, false, false, "", ""},
        SwitchCase{"UpdateSlash", {"/update", "/tmp/new"}, false, false, true, false, false, "/tmp/new", ""},
        SwitchCase{"UpdateDash", {"-update", "/tmp/new"}, false, false, true, false, false, "/tmp/new", ""},
        SwitchCase{"UpdateCapital", {"/Update", "../new"}, false, false, false, false, false, "", "../new"},
        SwitchCase{"Reinstall", {"-reinstall", "a b"}, false, false, false, true, false, "a b", ""},
        SwitchCase{"DropTemp",
                   {"/droptemp", "/g/Patches/Temp/x"},
                   false,
                   false,
                   false,
                   false,
                   true,
                   "/g/Patches/Temp/x",
                   ""},
        SwitchCase{"UacBare", {"UAC"}, true, false, false, false, false, "", ""},
        SwitchCase{"UacSwitch", {"-UAC"}, true, false, false, false, false, "", ""},
        SwitchCase{"UacLower", {"/uac"}, false, false, false, false, false, "", ""},
        SwitchCase{"UacLowerBare", {"uac"}, false, false, false, false, false, "", "uac"},
        SwitchCase{"KeyThenRip", {"/authkey", "k1", "-rip"}, false, true, false, false, false, "", "k1"},
        SwitchCase{"R", {"-r"}, false, true, false, false, false, "", ""},
        SwitchCase{"RipCapitals", {"/RIP"}, false, false, false, false, false, "", ""},
        SwitchCase{"BareWord", {"word"}, false, false, false, false, false, "", "word"},
        SwitchCase{
            "BareWordReplacesKey", {"/authkey", "k1", "word"}, false, false, false, false, false, "", "word"},
        SwitchCase{"KeyLast", {"first", "/authkey"}, false, false, false, false, false, "", "first"},
        SwitchCase{"FolderLast", {"/update"}, false, false, true, false, false, "", ""},
        SwitchCase{
            "TwoFolders", {"/update", "/a", "/reinstall", "/b"}, false, false, true, true, false, "/b", ""},
        SwitchCase{"UacDoesNotTakeThePendingFolder",
                   {"/update", "UAC", "/f"},
                   true,
                   false,
                   true,
                   false,
                   false,
                   "/f",
                   ""},
        SwitchCase{"FolderThatLooksLikeASwitch", {"/update", "/r"}, false, true, true, false, false, "", ""},
        SwitchCase{"KeyIsNeverASlashWord", {"/authkey", "/tmp"}, false, false, false, false, false, "", ""},
        SwitchCase{"UnknownSwitchIgnored", {"/verbose", "x"}, false, false, false, false, false, "", "x"},
        SwitchCase{"EmptyArgument", {""}, false, false, false, false, false, "", ""}),
    [](const auto& info) { return std::string(info.param.title); });

// A launcher restarted by another one finds the key in its environment, takes it out of there so that
// none of its own children inherits it, and still lets a key on the command line (the patch
// applier's restart) replace it.
TEST_F(GameFolder, AKeyHandedOverInTheEnvironmentIsTakenFromThere) {
    // Rows without a variable come last and rely on the earlier rows having removed it, since the
    // loop itself never unsets it.
    const struct {
        const char* title;
        const char* handedOver; // null: no variable
        std::vector<std::string> arguments;
        const char* key;
    } cases[] = {
        {"handed over", "K3y with blank", {}, "K3y with blank"},
        {"with switches", "K3y", {"/droptemp", "/games/Talvor/Patches/Temp", "/UAC"}, "K3y"},
        {"the line's key wins", "K3y", {"-authkey", "fromLine"}, "fromLine"},
        {"none", nullptr, {}, ""},
        {"on the line only", nullptr, {"-authkey", "fromLine"}, "fromLine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.handedOver != nullptr) {
            ::setenv(kAuthKeyVariable, c.handedOver, 1);
            // The value is put into the launcher's own environment store as well as the process's,
            // because the two are checked separately below.
            platform::LauncherEnvironment::Set(kAuthKeyVariable, c.handedOver);
        }
        // The call both returns the key and clears the variable, so its result has to be kept and
        // passed on to `Build()`.
        const nstl::wstring handedOver = TakeHandedOverAuthKey();
        EXPECT_EQ(::getenv(kAuthKeyVariable), nullptr);
        EXPECT_FALSE(platform::LauncherEnvironment::Get(kAuthKeyVariable));
        // The handed-over key goes in before the arguments are parsed. That order lets "-authkey",
        // "fromLine" replace "K3y", while a line with only other switches leaves "K3y" in place.
        Strong<CommandLineParams> line = Build(handedOver);
        line->ParseCommandLine(c.arguments);
        EXPECT_EQ(Narrow(params->authKey), c.key);
    }
}

TEST_F(GameFolder, TheFullVersionFlagIsReadWhenAsked) {
    Build();
    // The flag is found by its name and changed only after `Build()`. Both answers follow the
    // change, so the value is looked up at each call and not copied at construction.
    Global::Bool confirmed("full_version_confirmed");
    confirmed = false;
    EXPECT_FALSE(params->IsFullVersionConfirmed());
    confirmed = true;
    EXPECT_TRUE(params->IsFullVersionConfirmed());
    // The global outlives this test's objects, so it is put back to false for whatever runs next.
    confirmed = false;
}

} // namespace
