/*
 * Tests the real StartupSystem and its helpers: network file system types, message texts, the page
 * engine's version and the elevated restart. Types are parsed from text and also read from an
 * environment variable. The restart test replaces the elevator, parameters and message box that
 * the whole process shares, so it puts them back at the end.
 */
#include "launcher/shell/StartupSystem.h"

#include "io/FileSystemType.h"
#include "launcher/shell/StartupChecks.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/LauncherRestart.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/Environment.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace StartupChecks;

TEST(StartupSystemTest, ExtraNetworkFileSystemTypesAreRead) {
    struct Case {
        // Numbers may be hexadecimal or decimal, separated by commas, spaces or tabs. Names, a
        // bare 0x, negatives, trailing letters and zero are dropped without spoiling the rest.
        const char* text;
        std::set<std::int64_t> types;
    } cases[] = {
        {"", {}},
        {"0x6969", {0x6969}},
        {"0x01021994, 61267", {0x01021994, 61267}},
        {"  0xEF53\t0x9123683E,", {0xEF53, 0x9123683E}},
        {"nfs, 0x, -5, 12abc, 0", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFileSystemTypes(c.text), c.types) << c.text;
    }
    EXPECT_TRUE(NetworkFileSystemTypes().count(0x6969));
    EXPECT_TRUE(NetworkFileSystemTypes().count(0xFF534D42));
    EXPECT_FALSE(NetworkFileSystemTypes().count(0xEF53)) << "ext4 is local";
}

TEST(StartupSystemTest, NetworkTypeFromTheEnvironmentRefusesTheFolder) {
    testing_support::TempDir dir;
    StartupSystem system(nullptr);
    ::unsetenv(kRemoteTypesVariable);
    EXPECT_FALSE(system.IsRemoteFileSystem(dir.path().string()));
    // Uses the type of the temporary folder itself, so the test works on whatever file system
    // holds it.
    const auto type = NFile::FileSystemType(dir.path().string());
    ASSERT_TRUE(type);
    ::setenv(kRemoteTypesVariable, ("1, " + std::to_string(*type)).c_str(), 1);
    // The same object now gives another answer, so the variable is read again and not kept from
    // the first call.
    EXPECT_TRUE(system.IsRemoteFileSystem(dir.path().string()));
    ::unsetenv(kRemoteTypesVariable);
}

TEST(StartupSystemTest, MessageArgumentIsNeverAFormat) {
    // The path contains format directives that must come out unchanged; treating it as a format
    // would read arguments that do not exist.
    const nstl::wstring text =
        MessageText(StringId::kJobFileLockedMessage, nstl::wstring(u"../Patches/%s%n%d/patching.cmd"));
    const std::u16string shown(text.c_str(), text.size());
    EXPECT_NE(shown.find(u"../Patches/%s%n%d/patching.cmd"), std::u16string::npos);
    EXPECT_EQ(shown.find(u"Файл "), 0u);
    // An entry without "%s" stays as it is.
    EXPECT_EQ(MessageText(StringId::kNetworkDriveMessage, nstl::wstring(u"x")),
              LoadResString(StringId::kNetworkDriveMessage));
}

TEST(StartupSystemTest, PageEngineIsNewEnough) {
    StartupSystem system(nullptr);
    // Asks the installed engine, so the outcome depends on the machine that runs the test.
    EXPECT_GE(system.PageEngineVersion(), kMinimumEngine);
}

class RecordingBox final : public IMessageBox {
public:
    // Answers at once with OK, so no real window holds up the test.
    int Show(const nstl::wstring& text, const nstl::wstring&, unsigned) override {
        shown.push_back(text);
        return MessageBoxAnswer::kOk;
    }
    std::vector<nstl::wstring> shown;
};

TEST(StartupSystemTest, AnElevationPkexecRefusesShowsThatRightsAreNeeded) {
    testing_support::TempDir search;
    // The link gives the elevator a pkexec in its only search folder, so the system's own is not
    // started.
    std::filesystem::create_symlink(FAKE_PKEXEC, search / "pkexec");
    SetElevator(std::make_shared<PkexecElevator>(std::vector<std::string>{search.path().string()}));
    Strong<AppParams> params(new AppParams);
    SetAppParams(params);
    auto box = std::make_shared<RecordingBox>();
    SetMessageBox(box);
    platform::LauncherEnvironment::Set("FAKE_PKEXEC_REFUSE", "1");

    StartupSystem system(nullptr);
    // The refusal must end in exactly one message, the one about missing rights.
    system.RelaunchElevated(false);
    EXPECT_EQ(box->shown, std::vector<nstl::wstring>{LoadResString(StringId::kNoRightsMessage)});

    platform::LauncherEnvironment::Unset("FAKE_PKEXEC_REFUSE");
    // These settings outlive the test, so they are cleared to keep the fakes away from later ones.
    SetMessageBox(nullptr);
    SetAppParams(nullptr);
    SetElevator(nullptr);
}

} // namespace
