/*
 * Checks the registry kept on disk, one file for each hive in a folder, through stores that share
 * nothing but that folder. A change made by one store has to be in the file when the call returns,
 * so that another store, even in another thread, sees it and adds to it. The tests also cover how
 * the default folder is chosen from the environment and what happens to hive files that are
 * damaged or cannot be read. Tests that expect complaints capture the reports before the first
 * access.
 */
#include "platform/RegistryStore.h"

#include "support/ReportCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using platform::RegistryHive;
using platform::RegistryStore;
using platform::RegistryValue;
using testing_support::TempDir;

namespace {

constexpr const char* kWindowKey = "Software\\Korvel\\PatchSystem\\MainPatchDlg";
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp";

using testing_support::ScopedVariable;

TEST(RegistryStore, ValuesWrittenByOneStoreAreReadByAnother) {
    TempDir dir;
    // The registry folder does not exist yet: reading then simply finds nothing, and the first
    // write has to create it.
    RegistryStore writer(dir / "registry");
    EXPECT_FALSE(writer.GetDword(RegistryHive::CurrentUser, kWindowKey, "hPos").has_value()) << "nothing yet";
    EXPECT_TRUE(writer.SetDword(RegistryHive::CurrentUser, kWindowKey, "hPos", 120));
    EXPECT_TRUE(writer.SetDword(RegistryHive::CurrentUser, kWindowKey, "vPos", 80));
    EXPECT_TRUE(writer.SetString(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon",
                                 "/opt/playhall/Playhall.exe,0"));
    EXPECT_TRUE(writer.SetString(RegistryHive::LocalMachine, "Software\\Other", "Version", "9.0"));

    // A fresh store on the same folder can know the values only from the files, so this proves
    // that they were written.
    const RegistryStore reader(dir / "registry");
    EXPECT_EQ(reader.GetDword(RegistryHive::CurrentUser, kWindowKey, "hPos"), 120u);
    EXPECT_EQ(
        reader.GetDword(RegistryHive::CurrentUser, "software\\korvel\\patchsystem\\mainpatchdlg", "VPOS"),
        80u);
    EXPECT_EQ(reader.GetString(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon"),
              "/opt/playhall/Playhall.exe,0");
    // A value of the other type cannot be read as this one.
    EXPECT_FALSE(reader.GetString(RegistryHive::CurrentUser, kWindowKey, "hPos").has_value());
    EXPECT_FALSE(reader.GetDword(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon").has_value());
    // The hives are apart.
    EXPECT_FALSE(reader.KeyExists(RegistryHive::LocalMachine, kWindowKey));
    EXPECT_EQ(reader.GetString(RegistryHive::LocalMachine, "Software\\Other", "Version"), "9.0");
    EXPECT_EQ(reader.ValueNames(RegistryHive::CurrentUser, kWindowKey),
              (std::vector<std::string>{"hPos", "vPos"}));
    EXPECT_EQ(reader.SubkeyNames(RegistryHive::CurrentUser, "Software"),
              (std::vector<std::string>{"Korvel", "Microsoft"}));

    // The file holds one hive only, so Software\Other from the machine hive is absent. The numbers
    // appear in hexadecimal: 120 is 78 and 80 is 50.
    EXPECT_EQ(
        TempDir::read(reader.HiveFile(RegistryHive::CurrentUser)),
        "; Registry keys of the launcher and its companions\n"
        "\n[Software\\Korvel\\PatchSystem\\MainPatchDlg]\n\"hPos\"=dword:00000078\n\"vPos\"=dword:00000050\n"
        "\n[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp]\n"
        "\"DisplayIcon\"=\"/opt/playhall/Playhall.exe,0\"\n");
}

TEST(RegistryStore, DeletingValuesAndKeys) {
    TempDir dir;
    RegistryStore store(dir.path());
    store.SetString(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon", "x");
    store.SetString(RegistryHive::CurrentUser, kUninstallKey, "InstallLocation", "y");
    // Makes a key below the one that is deleted later, to show that the deletion reaches it.
    store.CreateKey(RegistryHive::CurrentUser, std::string(kUninstallKey) + "\\Sub");

    EXPECT_TRUE(store.DeleteValue(RegistryHive::CurrentUser, kUninstallKey, "displayicon"));
    // The result says that the value is absent now, not that this call removed it, so repeating a
    // deletion succeeds.
    EXPECT_TRUE(store.DeleteValue(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon")) << "gone already";
    EXPECT_FALSE(store.GetValue(RegistryHive::CurrentUser, kUninstallKey, "DisplayIcon").has_value());
    EXPECT_TRUE(store.KeyExists(RegistryHive::CurrentUser, kUninstallKey)) << "a key outlives its values";

    EXPECT_TRUE(store.DeleteKey(RegistryHive::CurrentUser, kUninstallKey));
    EXPECT_FALSE(store.KeyExists(RegistryHive::CurrentUser, kUninstallKey));
    EXPECT_FALSE(store.KeyExists(RegistryHive::CurrentUser, std::string(kUninstallKey) + "\\Sub"));
    // The parents were never created by themselves, so they go with the last key below them.
    EXPECT_FALSE(store.KeyExists(RegistryHive::CurrentUser, "Software\\Microsoft\\Windows"));
    // A closing bracket cannot be written in a section header, so the store refuses the key and
    // reports failure.
    EXPECT_FALSE(store.SetDword(RegistryHive::CurrentUser, "bad]key", "v", 1));
}

TEST(RegistryStore, TheFolderComesFromTheEnvironment) {
    {
        // This variable names the folder itself: nothing is appended to it, unlike the two
        // fallbacks below.
        ScopedVariable own("LAUNCHER_REGISTRY_DIR", "/tmp/own-registry");
        EXPECT_EQ(RegistryStore::DefaultFolder(), "/tmp/own-registry");
    }
    // Unset for the rest of the test, as it would otherwise win over the variables checked next.
    // The inner scopes end each override before the following case begins.
    ScopedVariable own("LAUNCHER_REGISTRY_DIR", nullptr);
    ScopedVariable home("HOME", "/home/player");
    {
        ScopedVariable xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryStore::DefaultFolder(), "/cfg/Launcher/registry");
    }
    {
        // The XDG rules accept absolute paths only, so a relative one is passed over in favour of
        // .config in the home folder.
        ScopedVariable xdg("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(RegistryStore::DefaultFolder(), "/home/player/.config/Launcher/registry");
    }
    ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(RegistryStore::DefaultFolder(), "/home/player/.config/Launcher/registry");
    EXPECT_EQ(RegistryStore::ForCurrentUser().folder(), "/home/player/.config/Launcher/registry");
    // Without HOME the account's own home folder is used, never a shared one.
    ScopedVariable noHome("HOME", nullptr);
    const auto fallback = RegistryStore::DefaultFolder();
    // The folder may be empty when the account has no usable home, and then there is nothing to
    // check. Otherwise the path ends in .config/Launcher/registry, so two steps up from its end
    // lead to .config.
    if (!fallback.empty()) {
        EXPECT_TRUE(fallback.is_absolute());
        EXPECT_EQ(fallback.filename(), "registry");
        EXPECT_EQ(fallback.parent_path().parent_path().filename(), ".config");
    }
}

TEST(RegistryStore, AHiveThatCannotBeReadIsNeverOverwritten) {
    TempDir dir;
    RegistryStore store(dir.path());
    // A folder where the hive file should be: it cannot be read, so nothing may replace it.
    std::filesystem::create_directories(store.HiveFile(RegistryHive::CurrentUser) / "keep.txt");
    // The capture must be in place before the calls that fail, as it is what collects their
    // reports.
    testing_support::ReportCapture reports;
    EXPECT_FALSE(store.SetDword(RegistryHive::CurrentUser, kWindowKey, "hPos", 1));
    EXPECT_FALSE(store.GetDword(RegistryHive::CurrentUser, kWindowKey, "hPos").has_value());
    // The folder inside still stands, so the refused write neither replaced nor emptied what was
    // in the way.
    EXPECT_TRUE(std::filesystem::is_directory(store.HiveFile(RegistryHive::CurrentUser) / "keep.txt"));
    EXPECT_FALSE(reports.entries().empty());
    // The other hive is unaffected.
    EXPECT_TRUE(store.SetDword(RegistryHive::LocalMachine, kWindowKey, "hPos", 1));
}

TEST(RegistryStore, ADamagedHiveIsReportedAndKeptWhenChanged) {
    TempDir dir;
    RegistryStore store(dir.path());
    dir.write("HKEY_CURRENT_USER.ini", "[Software\\A]\n\"x\"=dword:00000001\nnonsense\n");
    testing_support::ReportCapture reports;
    EXPECT_EQ(store.GetDword(RegistryHive::CurrentUser, "Software\\A", "x"), 1u);
    // Counted before the write that follows, so the one report belongs to the read alone.
    ASSERT_EQ(reports.entries().size(), 1u);
    EXPECT_NE(reports.entries()[0].text.find("registry line 3 not understood"), std::string::npos);
    EXPECT_TRUE(store.SetDword(RegistryHive::CurrentUser, "Software\\A", "y", 2));
    // The write goes through despite the damage and carries the line that was not understood into
    // the new file.
    EXPECT_NE(TempDir::read(store.HiveFile(RegistryHive::CurrentUser)).find("nonsense\n"), std::string::npos);
}

TEST(RegistryStore, ConcurrentWritersLoseNoChangeAndLeaveNoTemporaryFiles) {
    TempDir dir;
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            RegistryStore store(dir / "registry");
            for (int v = 0; v < kValues; ++v)
                store.SetDword(RegistryHive::CurrentUser, "Software\\Writer" + std::to_string(w),
                               "v" + std::to_string(v), static_cast<std::uint32_t>(v));
        });
    // All writers must be done before the counting, and a thread that is still joinable must not
    // be destroyed.
    for (auto& writer : writers)
        writer.join();

    const RegistryStore store(dir / "registry");
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(store.ValueNames(RegistryHive::CurrentUser, "Software\\Writer" + std::to_string(w)).size(),
                  static_cast<std::size_t>(kValues));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "registry"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // The lock file stays behind by design of this check; any further name would be a leftover
    // temporary file. Sorting makes the order fixed, with the dot ahead of the letter H.
    EXPECT_EQ(files, (std::vector<std::string>{".HKEY_CURRENT_USER.ini.lock", "HKEY_CURRENT_USER.ini"}));
}

} // namespace
