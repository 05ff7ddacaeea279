/*
 * Drives settings stores over files in temporary folders and checks what reaches the global
 * settings, what is written back and what is refused. The tests register settings under names of
 * their own, tied to one of two storage tags or to none, and then run a StorageLoader through
 * lines, files, memory blocks and saves. A load comes first even where it fails, because it gives
 * the loader the path that a later save writes to. Settings and aliases are looked up by name in
 * one shared registry, so the names differ from test to test and leftover aliases are removed by
 * hand. File contents are compared byte for byte, including the order of the lines.
 */
#include "basic/StorageLoader.h"

#include "FolderSyncFake.h"
#include "SettingsTestText.h"
#include "basic/GlobalRegistrator.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using settings_test::Narrow;
using settings_test::Wide;
using testing_support::TempDir;

// A store of the tests' own, so that nothing here touches the launcher's settings.
constinit const Global::StorageTag kTestStorage{1, "test"};
// Shares the number of kTestStorage and differs in its name. Settings tied to it show that a store
// can change a foreign setting by loading but leaves it out of its own file.
constinit const Global::StorageTag kOtherStorage{1, "other"};

// Saved files begin with these three bytes, the UTF-8 byte order mark, so the expected contents
// below are built on top of it.
const std::string kBom = "\xEF\xBB\xBF";

nstl::string PathOf(const std::filesystem::path& path) {
    return nstl::string(path.string().c_str());
}

// Looks the setting up by name instead of through a binder object, so it also reaches settings
// that only a loaded line has created, such as t_sl_fresh or t_cr_new.
std::string TextOf(const char* name) {
    return Narrow(GetGlobalVarValue(name).text);
}

// Records the calls of the test command.
std::vector<std::string> gCommandCalls;
// An entry is the raw argument text, a bar and then the tokens, each after a blank. The arguments
// "a (b)" give "a (b) | a ( b )", which shows that brackets are tokens of their own even without
// blanks around them.
void TestCommand(const GlobalCommandCall& call, void*) {
    std::string entry = Narrow(call.args) + " |";
    for (const nstl::wstring& token : call.tokens)
        entry += " " + Narrow(token);
    gCommandCalls.push_back(entry);
}

// A text value needs its opening quote but not its closing one, and quotes inside it stay: "say
// "hi"" reads as say "hi". An unquoted text or a missing number fails and leaves the old value,
// while 12abc counts as 12. Comments, blank lines and names nobody knows succeed without effect.
TEST(StorageLoaderTest, ExecutesEachKindOfLine) {
    Global::WString text("t_sl_text", u"", &kTestStorage);
    Global::Bool flag("t_sl_flag", false, &kTestStorage);
    Global::Double number("t_sl_number", 0, &kTestStorage);
    GlobalCommand command("t_sl_cmd", TestCommand, nullptr, GetAlwaysOnCommandFilter());
    // The list is global and would keep the calls of an earlier run of this test in the same
    // process, which would spoil the joined texts below.
    gCommandCalls.clear();
    StorageLoader store(&kTestStorage);

    // Run in order: each row sees the effects of the rows above it.
    struct Case {
        const char* line;
        bool succeeds;
        const char* name;     // the setting to look at afterwards, or null
        const char* text;     // its text afterwards
        const char* commands; // the calls of t_sl_cmd so far, joined by "; "
    } cases[] = {
        {"; a comment", true, nullptr, nullptr, ""},
        {"# a comment", true, nullptr, nullptr, ""},
        {"// a comment", true, nullptr, nullptr, ""},
        {"", true, nullptr, nullptr, ""},
        {"t_sl_text = \"a b\"", true, "t_sl_text", "a b", ""},
        {"t_sl_text=\"c d\"", true, "t_sl_text", "c d", ""},
        {"t_sl_text = \"e f", true, "t_sl_text", "e f", ""},
        {"t_sl_text = g h", false, "t_sl_text", "e f", ""},
        {"t_sl_text = \"say \"hi\"\"", true, "t_sl_text", "say \"hi\"", ""},
        {"t_sl_flag = true", true, "t_sl_flag", "1", ""},
        {"t_sl_flag = false", true, "t_sl_flag", "0", ""},
        {"t_sl_flag = 1", true, "t_sl_flag", "1", ""},
        {"t_sl_number = 7.5", true, "t_sl_number", "7.5", ""},
        {"t_sl_number = 12abc", true, "t_sl_number", "12", ""},
        {"t_sl_number = \"8080\"", true, "t_sl_number", "8080", ""},
        {"t_sl_number =", false, "t_sl_number", "8080", ""},
        {"t_sl_number", false, "t_sl_number", "8080", ""},
        {"t_sl_number 5", false, "t_sl_number", "8080", ""},
        {"t_sl_nobody arg", true, nullptr, nullptr, ""},
        {"t_sl_cmd a (b)", true, nullptr, nullptr, "a (b) | a ( b )"},
        {"alias t_sl_go = t_sl_cmd x", true, nullptr, nullptr, "a (b) | a ( b )"},
        {"t_sl_go y", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"alias t_sl_bad t_sl_cmd", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"t_sl_bad", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"noalias t_sl_go", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"t_sl_go y", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"alias t_sl_set = t_sl_number =", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"t_sl_set 3", true, "t_sl_number", "3", "a (b) | a ( b ); x y | x y"},
        {"t_sl_set", false, "t_sl_number", "3", "a (b) | a ( b ); x y | x y"},
        {"alias t_sl_loop = t_sl_loop", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"t_sl_loop", true, nullptr, nullptr, "a (b) | a ( b ); x y | x y"},
        {"t_sl_fresh = 3", true, "t_sl_fresh", "3", "a (b) | a ( b ); x y | x y"},
    };
    // An alias is replaced by its text and the rest of the line follows: t_sl_go y becomes
    // t_sl_cmd x y, so the command sees "x y". With t_sl_set standing for "t_sl_number =", the
    // line t_sl_set 3 is an assignment, and t_sl_set alone fails like an assignment without a
    // value. The alias that names itself must come to an end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(store.ExecuteLine(Wide(c.line), true), c.succeeds);
        if (c.name) {
            EXPECT_EQ(TextOf(c.name), c.text);
        }
        // The calls are not cleared between rows, so each row repeats those of the rows before it.
        // A line that ran the command unexpectedly therefore fails at its own row.
        std::string joined;
        for (const std::string& call : gCommandCalls)
            joined += (joined.empty() ? "" : "; ") + call;
        EXPECT_EQ(joined, c.commands);
    }
    // The check has to come while the store is alive, since the settings a store creates disappear
    // together with it.
    EXPECT_TRUE(GlobalRegistrator::Instance().IsVarInStorage("t_sl_fresh", &kTestStorage))
        << "a key nobody defines becomes a setting of the store";
    // Aliases would otherwise stay in the registry for the tests that follow. t_sl_go is not in
    // this list because the noalias row has already removed it.
    GlobalRegistrator::Instance().RemoveAlias("t_sl_set");
    GlobalRegistrator::Instance().RemoveAlias("t_sl_bad");
    GlobalRegistrator::Instance().RemoveAlias("t_sl_loop");
}

// A failing line makes the whole load return false but does not undo or stop the others. Blank
// lines count as lines that succeed, so a file of nothing but line ends loads, while an empty file
// has no lines and fails.
TEST(StorageLoaderTest, ReadingSucceedsOnlyWhenThereAreLinesAndAllOfThemSucceed) {
    Global::Double value("t_rl_value", 0, &kTestStorage);
    struct Case {
        const char* what;
        std::string bytes;
        bool succeeds;
        // What the setting holds after the load. It is shared by the rows, so the last two expect
        // the 2 left by the second row, which shows that they change nothing.
        int value;
    } cases[] = {
        {"all lines good", "t_rl_value = 1\r\n; note\r\n", true, 1},
        {"one failing line, the others still count", "t_rl_value = 2\r\nt_rl_value = x\r\n", false, 2},
        {"blank lines only", "\r\n\r\n", true, 2},
        {"empty file", "", false, 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new loader for each row keeps the path and state of the previous load out of the
        // result.
        StorageLoader store(&kTestStorage);
        EXPECT_EQ(store.LoadFile(PathOf(dir.write("case.cfg", c.bytes))), c.succeeds);
        EXPECT_EQ(value.GetInt(), c.value);
    }
}

TEST(StorageLoaderTest, MemoryIsReadOnlyIntoAStoreThatHasLoadedItsFile) {
    Global::Double value("t_mem_value", 0, &kTestStorage);
    // No line end follows the last assignment; the value 5 further down shows that this line is
    // executed all the same.
    const std::string text = "t_mem_value = 4\r\nt_mem_value = 5";
    TempDir dir;
    StorageLoader store(&kTestStorage);
    EXPECT_FALSE(store.LoadMemory(text.data(), text.size()));
    EXPECT_EQ(value.GetInt(), 0) << "nothing was read";

    // Loading a missing file returns false, yet it is enough to open the store for reading from
    // memory. The refusal above depends on whether a load was tried, not on whether it succeeded.
    EXPECT_FALSE(store.LoadFile(PathOf(dir / "missing.cfg")));
    EXPECT_TRUE(store.LoadMemory(text.data(), text.size())) << "the blank lines between are comments";
    EXPECT_EQ(value.GetInt(), 5);
    // No bytes at all is a success here, even with a null pointer, unlike the empty file that
    // LoadFile turns down.
    EXPECT_TRUE(store.LoadMemory(nullptr, 0));
}

// Byte order puts upper case first, so t_sv_Z (0x5A) stands before t_sv_a (0x61), and a name
// stands before longer names that begin with it. Quotes inside a text are written without any
// escape, and the reader copes because it takes the last quote as the end.
TEST(StorageLoaderTest, SavesTheStoresSettingsInByteOrderAndLoadsThemBack) {
    Global::Double b("t_sv_b", 0.5, &kTestStorage);
    Global::WString ab("t_sv_ab", u"x \"y\" \u00e9", &kTestStorage);
    Global::Bool a("t_sv_a", true, &kTestStorage);
    Global::Double upper("t_sv_Z", 7, &kTestStorage);
    // Neither this setting nor the one below may show up in the file: this one belongs to another
    // store, and the next is only bound by name and has no store at all.
    Global::Double other("t_sv_other", 1, &kOtherStorage);
    Global::Bool unset("t_sv_unbound_only");

    TempDir dir;
    const auto file = dir / "Personal" / "Global.cfg";
    StorageLoader store(&kTestStorage);
    // The load fails because neither folder nor file exists, but it tells the store where to save.
    EXPECT_FALSE(store.LoadFile(PathOf(file)));
    ASSERT_TRUE(store.Save()) << "the missing folder of a fresh installation is created";
    EXPECT_EQ(TempDir::read(file), kBom + "t_sv_Z = 7\r\n"
                                          "t_sv_a = 1\r\n"
                                          "t_sv_ab = \"x \"y\" \xc3\xa9\"\r\n"
                                          "t_sv_b = 0.5\r\n");

    // All three are moved away from the saved values, so the checks after the load can only pass
    // if the file was really read.
    a.SetBool(false);
    b.SetFloat(3);
    ab.SetWString(u"changed");
    EXPECT_TRUE(store.LoadFile(PathOf(file)));
    EXPECT_TRUE(a.GetBool()) << "a boolean saved as 1 reads as true";
    // The file holds 1 and not true, so the loaded value is a number, and GetBool converts it.
    EXPECT_EQ(a.GetValue().kind, Global::Value::NUMBER);
    EXPECT_DOUBLE_EQ(b.GetDouble(), 0.5);
    EXPECT_EQ(Narrow(ab.GetWString()), "x \"y\" \xc3\xa9");
}

TEST(StorageLoaderTest, KeysOfTheFileThatNobodyDefinesSurviveTheNextSave) {
    Global::Double known("t_kf_known", 1, &kTestStorage);
    Global::Double foreign("t_kf_foreign", 1, &kOtherStorage);
    Global::Bool binderOnly("t_kf_bound");
    TempDir dir;
    const auto file = dir.write("Global.cfg", "; a comment is lost at the next save\r\n"
                                              "t_kf_zz_text = \"kept\"\r\n"
                                              "t_kf_zz_number = 2.5\r\n"
                                              "t_kf_zz_flag = true\r\n"
                                              "t_kf_foreign = 9\r\n"
                                              "t_kf_bound = true\r\n"
                                              "t_kf_known = 3\r\n");
    {
        // The inner block ends the life of this store before the checks below, which look at what
        // it leaves behind.
        StorageLoader store(&kTestStorage);
        EXPECT_TRUE(store.LoadFile(PathOf(file)));
        EXPECT_EQ(foreign.GetInt(), 9) << "a setting of another store takes effect for the run";
        EXPECT_TRUE(binderOnly.GetBool()) << "a name only bound gets its definition from the store";
        EXPECT_TRUE(GlobalRegistrator::Instance().IsVarInStorage("t_kf_bound", &kTestStorage));
        EXPECT_TRUE(GlobalRegistrator::Instance().IsVarInStorage("t_kf_foreign", &kOtherStorage));
        ASSERT_TRUE(store.Save());
        // The keys come out sorted and not in the order of the file, true has become 1, and
        // t_kf_foreign is gone because it belongs to the other store.
        EXPECT_EQ(TempDir::read(file), kBom + "t_kf_bound = 1\r\n"
                                              "t_kf_known = 3\r\n"
                                              "t_kf_zz_flag = 1\r\n"
                                              "t_kf_zz_number = 2.5\r\n"
                                              "t_kf_zz_text = \"kept\"\r\n");
    }
    EXPECT_FALSE(GlobalRegistrator::Instance().IsVarDefined("t_kf_zz_text"))
        << "the settings a store created go with it";
    EXPECT_FALSE(GlobalRegistrator::Instance().IsVarDefined("t_kf_bound"));
    EXPECT_TRUE(binderOnly.GetBool()) << "a binder keeps its last value";
}

TEST(StorageLoaderTest, SaveWithoutAPathOrAFolderWritesNothing) {
    // No load was tried, so there is no path to write to.
    StorageLoader neverLoaded(&kTestStorage);
    EXPECT_FALSE(neverLoaded.Save());

    TempDir dir;
    // A plain file takes the name that the folder would need, so the folder cannot be made.
    dir.write("blocker", "a file where the folder should be");
    StorageLoader blocked(&kTestStorage);
    // The result does not matter here; the call is made to hand over the path.
    blocked.LoadFile(PathOf(dir / "blocker" / "Global.cfg"));
    EXPECT_FALSE(blocked.Save());
    EXPECT_EQ(TempDir::read(dir / "blocker"), "a file where the folder should be");
}

TEST(StorageLoaderTest, FoldersTheSaveMakesAreSyncedInTheirParents) {
    Global::Double number("t_sync_number", 4, &kTestStorage);
    TempDir dir;
    // The expected paths are compared as text, so links in the temporary path have to be resolved
    // first. Otherwise the same folder could appear under two spellings.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    StorageLoader store(&kTestStorage);
    store.LoadFile(PathOf(dir / "Personal" / "Deeper" / "Global.cfg"));
    {
        settings_test::FolderSyncFake sync(false);
        ASSERT_TRUE(store.Save());
        // The innermost folder comes first. The new file is an entry of Deeper, Deeper is a new
        // entry of Personal, and Personal is a new entry of the root, so three folders have
        // changed and each needs its own sync.
        EXPECT_EQ(sync.synced(),
                  (std::vector<std::string>{root + "/Personal/Deeper", root + "/Personal", root}));
    }
    {
        settings_test::FolderSyncFake sync(false);
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(sync.synced(), std::vector<std::string>{root + "/Personal/Deeper"})
            << "folders that were there already need nothing more";
    }
}

TEST(StorageLoaderTest, AFailedFolderSyncIsAFailedSave) {
    Global::Double number("t_sync_fail", 4, &kTestStorage);
    TempDir dir;
    StorageLoader store(&kTestStorage);
    store.LoadFile(PathOf(dir / "Personal" / "Global.cfg"));
    // With true the fake makes the syncs fail, with false as above it lets them succeed. The save
    // must pass that failure on to its caller.
    settings_test::FolderSyncFake sync(true);
    EXPECT_FALSE(store.Save());
}

TEST(StorageLoaderTest, AValueSetWithALineBreakCannotAddLinesToTheFile) {
    testing_support::ReportCapture reports;
    Global::WString login("t_inj_login", u"player", &kTestStorage);
    Global::WString host("t_inj_host", u"127.0.0.1", &kOtherStorage);
    TempDir dir;
    const auto file = dir / "Global.cfg";
    StorageLoader store(&kTestStorage);
    store.LoadFile(PathOf(file));
    // The text is refused as a whole, not cut at the break, so the setting keeps "player". The
    // next line tries the same by name and with a lone LF.
    EXPECT_FALSE(login.SetWString(u"player\r\nt_inj_host = \"evil\""));
    EXPECT_FALSE(SetGlobalVarValue("t_inj_login", Global::Value(u"x\nt_inj_host = \"evil\"")));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(TempDir::read(file), kBom + "t_inj_login = \"player\"\r\n");

    // Loading can change settings of other stores too, so an extra line in the file would have
    // altered t_inj_host. Its unchanged value shows that no such line got there.
    StorageLoader reload(&kTestStorage);
    EXPECT_TRUE(reload.LoadFile(PathOf(file)));
    EXPECT_EQ(Narrow(host.GetWString()), "127.0.0.1");
}

TEST(StorageLoaderTest, ASettingTheFileCreatesMeetsTheSameLineBreakCheck) {
    testing_support::ReportCapture reports;
    Global::WString login("t_cr_login", u"player", &kTestStorage);
    TempDir dir;
    // A lone CR inside quotes survives the line reader, both for a known and a new setting.
    const auto file = dir.write("Global.cfg", "t_cr_login = \"a\rt_cr_host = 1\"\r\n"
                                              "t_cr_new = \"b\rt_cr_host = 2\"\r\n");
    StorageLoader store(&kTestStorage);
    store.LoadFile(PathOf(file));
    EXPECT_EQ(Narrow(login.GetWString()), "player");
    // The setting itself is created and only its text is refused, so it exists with an empty text
    // and is saved below as an empty pair of quotes.
    EXPECT_EQ(TextOf("t_cr_new"), "") << "the text is refused, as when it is set directly";
    EXPECT_TRUE(reports.contains("global var: t_cr_new: text with a line break refused"));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(TempDir::read(file), kBom + "t_cr_login = \"player\"\r\n"
                                          "t_cr_new = \"\"\r\n");
}

} // namespace
