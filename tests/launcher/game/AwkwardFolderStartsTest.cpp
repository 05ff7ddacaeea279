// The programs the game steps start from the player's folders (the portal client's loader, the portal
// client, the shop updater) are started by their paths whatever the folders are called: the probe of
// tests/standins stands in for each and writes down what it received. The loader's path and the
// client's registered one are read as the launcher reads every path it is given, '\' as a separator.

#include "basic/StrProc.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/game/GameView.h"
#include "launcher/game/SysPZInstall.h"
#include "launcher/game/SysPZRun.h"
#include "launcher/step/StepFakes.h"
#include "platform/Environment.h"
#include "support/ProbeRecording.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::ProbeRecording;
using testing_support::TempDir;

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp";

// Folder names that the command-line rules treat specially, or that a program could mistake.
const char* const kAwkwardFolders[] = {
    "with blank", "q\"x", "x\" /rip y", "back\\slash", "trailing\\", "a=b", "100%", "-leading", "Пуск",
};

nstl::wstring Wide(const fs::path& path) {
    return StrProc::ToWide(nstl::string(path.string().c_str()));
}

// A path with each '\' read as a separator.
fs::path SystemForm(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text).lexically_normal();
}

// A copy of the probe program where the started program would lie.
fs::path PlaceProbe(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file(PROCESS_PROBE, program);
    return program;
}

struct AwkwardFolderStarts : ::testing::Test {
    AwkwardFolderStarts() : before(fs::current_path()) {}
    ~AwkwardFolderStarts() override { fs::current_path(before); }

    fs::path before;
    ManualTimers timers;
    RecordingDialog dialog;
};

TEST_F(AwkwardFolderStarts, TheLoaderRunsByItsPath) {
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path given = dir / name / "-gup-/NTalvorLoader.exe";
        const fs::path loader = PlaceProbe(SystemForm(given));
        ProbeRecording recording(dir / "seen");
        Strong<SysPZInstall::SysPZInstallView> view = SysPZInstall::SysPZInstallView::Create(&dialog);
        Strong<SysPZInstall::SysPZInstallFunctor> functor = SysPZInstall::SysPZInstallFunctor::Create(
            view.Get(), Wide(given), platform::RegistryStore(dir / "registry"));
        ASSERT_TRUE(functor->Start());
        EXPECT_EQ(recording.Arguments(), (std::vector<std::string>{loader.string(), "-skipinstalldialogs"}));
        EXPECT_EQ(recording.WorkingFolder(), fs::canonical(loader.parent_path()));
        EXPECT_TRUE(functor->GetLoaderProcess().Wait(std::chrono::seconds(20)));
    }
}

TEST_F(AwkwardFolderStarts, ThePortalClientRunsByItsPath) {
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path registered = dir / name / "Playhall/PlayhallKorvel.exe";
        const fs::path client = PlaceProbe(SystemForm(registered));
        platform::RegistryStore registry(dir / "registry");
        ASSERT_TRUE(registry.SetString(platform::RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon",
                                       registered.string()));
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir / name / "game/bin");
        fs::current_path(dir / name / "game/bin");
        ProbeRecording recording(dir / "seen");
        Strong<SysPZRun::SysPZRunView> view = SysPZRun::SysPZRunView::Create(&dialog);
        Strong<SysPZRun::SysPZRunFunctor> functor = SysPZRun::SysPZRunFunctor::Create(
            view.Get(), SysPZRun::Environment{registry, (dir / "run").string(), u"../", [](unsigned) {}});
        ASSERT_TRUE(functor->Start());
        const std::vector<std::string> arguments = recording.Arguments();
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(fs::path(arguments[0]).lexically_normal(), client);
        EXPECT_EQ(arguments[1].rfind("zudadedodov://show/", 0), 0u) << arguments[1];
        EXPECT_EQ(recording.WorkingFolder(), fs::canonical(client.parent_path()));
        EXPECT_TRUE(functor->GetClientProcess().Wait(std::chrono::seconds(20)));
        fs::current_path(before);
    }
}

TEST_F(AwkwardFolderStarts, TheShopUpdaterRunsByItsPath) {
    for (const char* name : kAwkwardFolders) {
        SCOPED_TRACE(name);
        TempDir dir;
        PlaceProbe(dir / name / "bin/ePay_original/autoupdate.exe");
        fs::current_path(dir / name / "bin");
        ProbeRecording recording(dir / "seen");
        Strong<GameView> view = GameView::Create(&dialog);
        Strong<GameFunctor> functor = GameFunctor::Create(view.Get(), GameVersionFacts{});
        EXPECT_TRUE(functor->RunEPayUpdate());
        const fs::path updater = fs::canonical(dir / name / "bin/ePay/autoupdate.exe");
        EXPECT_EQ(recording.Arguments(),
                  (std::vector<std::string>{updater.string(), "autoupdate.xml", "0", "0"}));
        EXPECT_EQ(recording.WorkingFolder(), fs::canonical(dir / name / "bin/ePay"));
        fs::current_path(before);
    }
}

} // namespace
