/*
 * Checks the launcher's registered settings against a table that gives the type, store and default
 * of each one. The table is compared with the registry by name and by store, and it also supplies
 * the text expected in a saved user file. Loading goes through the user or host StorageLoader,
 * which changes settings global to the process, so the fixture restores the table's defaults after
 * each test. Transient settings can be loaded from a file but must stay out of what is saved.
 */
#include "basic/SettingsCatalogue.h"

#include "SettingsTestText.h"
#include "basic/ConfigLine.h"
#include "basic/GlobalRegistrator.h"
#include "basic/StorageLoader.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using settings_test::Narrow;
using testing_support::TempDir;

enum class Type { Bool, Double, WString };
enum class Store { User, Host, Transient };

struct Setting {
    const char* name;
    Type type;
    Store store;
    // Strings carry their quotes here, while booleans appear as 0 or 1 and so look just like
    // numbers; the type field tells them apart.
    const char* saved; // the default as a saved line writes it
};

// The launcher's settings, each with its type, store and default.
const Setting kCatalogue[] = {
    {"use_crash_report", Type::Bool, Store::User, "1"},
    {"use_playhall_start", Type::Bool, Store::User, "0"},
    {"localization", Type::WString, Store::User, "\"\""},
    {"launcherLogin", Type::WString, Store::User, "\"\""},
    {"screenshot_dir", Type::WString, Store::User, "\"../Personal/Screenshots/\""},
    {"full_version_confirmed", Type::Bool, Store::User, "0"},
    {"gfxFullScreen", Type::Bool, Store::User, "0"},
    {"gfxResolution", Type::WString, Store::User, "\"1280x1024\""},
    {"use_move_by_click", Type::Bool, Store::User, "1"},
    {"muteAll", Type::Bool, Store::User, "0"},
    {"gfxAutoDetect", Type::Bool, Store::User, "1"},
    {"gfxSystemSpec", Type::Double, Store::User, "0"},
    {"gfxSystemSpecPartial", Type::Bool, Store::User, "0"},
    {"gfx_texture_mip", Type::Double, Store::User, "0"},
    {"launcherPatchSaveSize", Type::Double, Store::User, "1000"},
    {"full_updates", Type::Bool, Store::User, "0"},
    {"download_only_requested_packs", Type::Bool, Store::User, "0"},
    {"prepatch_download", Type::Bool, Store::User, "0"},
    {"download_full_background", Type::Bool, Store::User, "0"},
    {"prepatch_limit_active", Type::Double, Store::User, "20"},
    {"prepatch_limit_run", Type::Double, Store::User, "100"},
    {"prepatch_ready", Type::WString, Store::User, "\"\""},
    {"override_hash_addler", Type::Double, Store::User, "2147483647"},
    {"soft_hash_addler", Type::WString, Store::User, "\"\""},
    {"sys_pz_transition", Type::Double, Store::User, "0"},
    {"sys_pz_interval", Type::Double, Store::User, "0"},
    {"sys_pz_skip_date", Type::Double, Store::User, "0"},
    {"hostIP", Type::WString, Store::Host, "\"127.0.0.1\""},
    {"hostPath", Type::WString, Store::Host, "\"/patch/\""},
    {"hostPort", Type::Double, Store::Host, "9326"},
    {"hostType", Type::WString, Store::Host, "\"http\""},
    {"hostTimeout", Type::Double, Store::Host, "30000"},
    {"chnSrvlistUrl", Type::WString, Store::Host, "\"\""},
    {"mainSite", Type::WString, Store::Host, "\"\""},
    {"torrentListenAddress", Type::WString, Store::Host, "\"0.0.0.0\""},
    {"torrentListenPort", Type::Double, Store::Host, "6968"},
    {"torrentDht", Type::Bool, Store::Host, "1"},
    {"torrentLocalDiscovery", Type::Bool, Store::Host, "1"},
    {"torrentPortMapping", Type::Bool, Store::Host, "1"},
    {"torrentMirrors", Type::WString, Store::Host, "\"\""},
    {"playhall_project_id", Type::Double, Store::Transient, "0"},
    {"playhall_project_id_auto_detect", Type::Bool, Store::Transient, "1"},
    {"fakePlayhall", Type::Bool, Store::Transient, "0"},
    {"uploadLimit", Type::Double, Store::Transient, "1048576"},
    {"logEnabled", Type::Bool, Store::Transient, "0"},
};

// Transient leaves the switch by break and meets the final return, so a value is returned on every
// path.
const Global::StorageTag* TagOf(Store store) {
    switch (store) {
    case Store::User:
        return GetUserStorage();
    case Store::Host:
        return GetHostStorage();
    case Store::Transient:
        break;
    }
    return GetTransientStorage();
}

std::set<std::string> NamesOf(Store store) {
    std::set<std::string> names;
    for (const Setting& s : kCatalogue) {
        if (s.store == store)
            names.insert(s.name);
    }
    return names;
}

// Returns a set, so the order in which the registry collects the names does not matter to the
// comparison with NamesOf.
std::set<std::string> RegisteredNames(Store store) {
    nstl::vector<nstl::string> names;
    GlobalRegistrator::Instance().CollectVarNames(TagOf(store), &names);
    std::set<std::string> result;
    for (const nstl::string& name : names)
        result.insert(name.c_str());
    return result;
}

nstl::string PathOf(const std::filesystem::path& path) {
    return nstl::string(path.string().c_str());
}

// The tests below change settings of the process; each puts the defaults back when it ends.
class SettingsCatalogueTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const Setting& s : kCatalogue) {
            Config::Line line;
            // The saved text is just the right-hand side, so a dummy name completes the line that
            // the parser expects. Defaults thus pass through the same parsing as a config file.
            Config::ParseLine(settings_test::Wide(std::string("x = ") + s.saved), &line);
            Global::Value value;
            Config::TypeValue(line.value, &value);
            // A bare 1 is typed as a number, hence the conversion for Bool settings. Restoring the
            // kind matters as well as the value: the host port test leaves hostPort as a STRING,
            // and the type check expects a NUMBER whichever test runs first.
            SetGlobalVarValue(s.name, s.type == Type::Bool ? Global::Value(value.AsBool()) : value);
        }
    }
};

TEST_F(SettingsCatalogueTest, EverySettingHasItsTypeStoreAndDefault) {
    GlobalRegistrator& registrator = GlobalRegistrator::Instance();
    for (const Setting& s : kCatalogue) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(registrator.IsVarDefined(s.name));
        EXPECT_TRUE(registrator.IsVarInStorage(s.name, TagOf(s.store)));

        const GlobalVar* definition = registrator.GetDefiningVar(s.name);
        ASSERT_NE(definition, nullptr);
        // Comparing in both directions makes exactly one of the three casts succeed, so a
        // definition of the wrong class fails twice.
        EXPECT_EQ(dynamic_cast<const Global::Bool*>(definition) != nullptr, s.type == Type::Bool);
        EXPECT_EQ(dynamic_cast<const Global::Double*>(definition) != nullptr, s.type == Type::Double);
        EXPECT_EQ(dynamic_cast<const Global::WString*>(definition) != nullptr, s.type == Type::WString);

        const Global::Value value = GetGlobalVarValue(s.name);
        // Booleans are stored with the NUMBER kind, which is why they are written as 0 and 1 on
        // the next line.
        EXPECT_EQ(value.kind, s.type == Type::WString ? Global::Value::STRING : Global::Value::NUMBER);
        EXPECT_EQ(Narrow(Config::FormatLine(value, u"x")), std::string("x = ") + s.saved);
    }
}

TEST_F(SettingsCatalogueTest, EachStoreHoldsExactlyItsSettings) {
    for (Store store : {Store::User, Store::Host, Store::Transient}) {
        SCOPED_TRACE(static_cast<int>(store));
        // Equality also catches a registered setting that the table lacks, which a walk over the
        // table alone cannot notice. A new setting therefore needs a table entry.
        EXPECT_EQ(RegisteredNames(store), NamesOf(store));
    }
}

TEST_F(SettingsCatalogueTest, AFreshInstallationRunsWithTheDefaultsAndWritesTheFileAtTheFirstSave) {
    TempDir root;
    const auto file = root / "Personal" / "Global.cfg";
    StorageLoader& user = GetUserConfigStorage();
    // The load fails because there is no file yet, but the loader keeps the path: Save below takes
    // none and still writes to this place.
    EXPECT_FALSE(user.LoadFile(PathOf(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(Global::Bool("use_crash_report").GetBool());
    EXPECT_EQ(Narrow(Global::WString("gfxResolution").GetWString()), "1280x1024");

    Global::WString login("launcherLogin");
    login.SetWString(u"player");
    ASSERT_TRUE(user.Save());

    std::vector<const Setting*> saved;
    for (const Setting& s : kCatalogue) {
        if (s.store == Store::User)
            saved.push_back(&s);
    }
    // The file is sorted by byte value, not alphabetically without case: gfxSystemSpec comes
    // before gfx_texture_mip because a capital S is smaller than an underscore.
    std::sort(saved.begin(), saved.end(),
              [](const Setting* a, const Setting* b) { return std::string(a->name) < std::string(b->name); });
    // The saved file starts with the UTF-8 byte order mark, and its lines end in CR LF.
    std::string expected = "\xEF\xBB\xBF";
    // Settings still at their defaults are expected in the file too, with launcherLogin as the one
    // changed value.
    for (const Setting* s : saved)
        expected += std::string(s->name) + " = " +
                    (s->name == std::string("launcherLogin") ? "\"player\"" : s->saved) + "\r\n";
    EXPECT_EQ(TempDir::read(file), expected);

    // Clears the value in memory so that "player" can come back only from the file.
    login.SetWString(u"");
    EXPECT_TRUE(user.LoadFile(PathOf(file)));
    EXPECT_EQ(Narrow(login.GetWString()), "player");
}

TEST_F(SettingsCatalogueTest, TransientSettingsTakeAUserFilesValueForTheRunButAreNeverSaved) {
    TempDir root;
    const auto file = root.write("Personal/Global.cfg",
                                 "uploadLimit = 2048\r\nlogEnabled = true\r\nhostIP = \"10.0.0.1\"\r\n");
    StorageLoader& user = GetUserConfigStorage();
    EXPECT_TRUE(user.LoadFile(PathOf(file)));
    // The file's 2048 replaces the default 1048576. The user loader also accepts hostIP, although
    // that setting belongs to the host store.
    EXPECT_EQ(Global::Double("uploadLimit").GetInt(), 2048);
    EXPECT_TRUE(Global::Bool("logEnabled").GetBool());
    EXPECT_EQ(Global::WString("hostIP").GetString(), nstl::string("10.0.0.1"));

    ASSERT_TRUE(user.Save());
    // Save has rewritten the file that was loaded, so the three lines it began with are gone and
    // the user store's settings stand there instead.
    const std::string text = TempDir::read(file);
    for (const char* name : {"uploadLimit", "logEnabled", "hostIP"})
        EXPECT_EQ(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("use_crash_report = 1\r\n"), std::string::npos);
}

TEST_F(SettingsCatalogueTest, TheHostPortIsSetByANumberAndByAQuotedNumber) {
    TempDir root;
    StorageLoader& host = GetHostConfigStorage();
    for (const char* line : {"hostPort = 8080\r\n", "hostPort = \"8080\"\r\n"}) {
        SCOPED_TRACE(line);
        // Puts the default back before each pass. Otherwise the 8080 from the first pass would let
        // the second succeed even if the quoted form were ignored.
        SetGlobalVarValue("hostPort", Global::Value(9326));
        EXPECT_TRUE(host.LoadFile(PathOf(root.write("Profiles/Launcher.cfg", line))));
        EXPECT_EQ(Global::Double("hostPort").GetInt(), 8080);
    }
    // The last pass loaded the quoted form, so the value is held as text, and the 8080 read above
    // was converted from it.
    EXPECT_EQ(GetGlobalVarValue("hostPort").kind, Global::Value::STRING) << "the quoted form keeps the text";
}

} // namespace
