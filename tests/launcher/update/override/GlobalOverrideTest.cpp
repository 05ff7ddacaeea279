// The publisher's override file: its rules against the settings, with the draw fixed through the seed,
// fetched from the update server and kept across a reload of the player's settings file.

#include "launcher/update/override/GlobalOverride.h"

#include "basic/GlobalCommand.h"
#include "basic/GlobalRegistrator.h"
#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/UserStoreFixture.h"
#include "launcher/update/override/GlobalOverrideStep.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// The defaults 5 and "start" are what the cases below expect when a rule has changed nothing. Both
// live in the user storage, so an applied value also shows up in the player's saved file.
Global::Double gNumber("override_test_number", 5, GetUserStorage());
Global::WString gText("override_test_text", u"start", GetUserStorage());

// Counts the runs of the command below; the test with the hostile rules expects it to stay at 0
// after a file has named the command.
int gCommandRuns = 0;
bool gCommandsAllowed = true;
void CountRun(const GlobalCommandCall&, void*) {
    ++gCommandRuns;
}
// A command whose name a rule can carry just like a setting's name. It is permitted through the
// flag above, so a count of 0 means that no run was tried, not that one was refused for lack of
// permission.
GlobalCommand gCommand("override_test_cmd", CountRun, nullptr, &gCommandsAllowed);

// The first seed whose generator draws `draw`.
std::uint32_t SeedForDraw(int draw) {
    // The loop has no end condition, so `draw` must lie in 0 to 100, both included. The seed is
    // searched for instead of written down because the standard leaves the algorithm of
    // uniform_int_distribution to the library, and another library could draw another number from
    // the same seed.
    for (std::uint32_t seed = 1;; ++seed) {
        std::mt19937 random(seed);
        if (std::uniform_int_distribution<int>(0, 100)(random) == draw)
            return seed;
    }
}

// One value of a rule. Without `percent` the max_percent element is left out entirely, which is
// not the same as writing 0: a missing bound applies at draw 100, a bound of 0 only at draw 0.
struct Value {
    std::optional<int> percent;
    std::string text;
};

// One rule as it stands in the file. In these tests type 1 goes with a number and type 2 with a
// text; std::nullopt leaves the type element out, which a case below uses to show that such a rule
// changes nothing.
struct Rule {
    std::string name;
    std::optional<int> type;
    std::vector<Value> values;
};

// Makes a text fit to stand inside an element. Line feed and NUL go in as character references, so
// the hostile values reach the reader without a raw control byte in the document: "a\nb" becomes
// "a&#x0A;b". The loop runs over the string's size, so a NUL in the middle does not cut the text
// short.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '\n')
            out += "&#x0A;";
        else if (c == '\0')
            out += "&#x00;";
        else
            out += c;
    }
    return out;
}

// Writes one of the three rule lists. An empty vector still gives the element with nothing in it,
// so a file from File() has all three lists.
std::string List(const char* name, const std::vector<Rule>& rules) {
    std::string xml = std::string("<") + name + ">";
    for (const Rule& rule : rules) {
        xml += "<Item><name>" + Escape(rule.name) + "</name>";
        if (rule.type)
            xml += "<type>" + std::to_string(*rule.type) + "</type>";
        xml += "<values>";
        for (const Value& value : rule.values) {
            xml += "<Item>";
            if (value.percent)
                xml += "<max_percent>" + std::to_string(*value.percent) + "</max_percent>";
            xml += "<value>" + Escape(value.text) + "</value></Item>";
        }
        xml += "</values></Item>";
    }
    return xml + "</" + name + ">";
}

// Builds a whole override file. `padding` goes between the last list and the closing tag, where it
// changes the bytes, and with them the checksum, but none of the rules. The arguments run
// settings, hard, soft, so a hard rule alone needs an empty first list.
std::string File(const std::vector<Rule>& settings, const std::vector<Rule>& hard = {},
                 const std::vector<Rule>& soft = {}, const std::string& version = "1.0",
                 const std::string& padding = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base><version>" + version + "</version>" +
           List("settings", settings) + List("hard_settings", hard) + List("soft_settings", soft) + padding +
           "</Base>\r\n";
}

// The checksum computed independently of the code under test. The inner call with Z_NULL yields
// Adler-32's starting value, 1, which the outer call continues over the bytes.
std::uint32_t Adler(const std::string& bytes) {
    return static_cast<std::uint32_t>(adler32(adler32(0L, Z_NULL, 0),
                                              reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size())));
}

// Every setting the tests touch, back to its default, as at the first start of a new installation.
void ResetSettings() {
    SetGlobalVarValue("override_test_number", Global::Value(5));
    SetGlobalVarValue("override_test_text", Global::Value(u"start"));
    // This number stands for "no file applied yet": the test with other versions expects to find
    // it unchanged after a file whose rules did not count.
    SetGlobalVarValue("override_hash_addler", Global::Value(2147483647));
    // The list of soft rules already seen. Left filled, it would keep a soft rule of a later test
    // from applying.
    SetGlobalVarValue("soft_hash_addler", Global::Value(u""));
    SetGlobalVarValue("sys_pz_transition", Global::Value(0));
    SetGlobalVarValue("sys_pz_interval", Global::Value(0));
    SetGlobalVarValue("sys_pz_skip_date", Global::Value(0));
    gCommandRuns = 0;
}

// Reads through the registry by name, the same way a rule finds its setting, and not through
// gNumber.
double Number() {
    return GetGlobalVarValue("override_test_number").number;
}

std::string Text(const char* name = "override_test_text") {
    return step_test::Narrow(GetGlobalVarValue(name).text);
}

// Runs the whole step against a local server. The members are destroyed in reverse order, so the
// server goes before the folder it serves from, and the user store outlives both; TearDown resets
// the settings while all of them still exist.
class GlobalOverrideTest : public testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        // The log has to be in place before the server is started with its path.
        site.write("log", "");
        server = StandIn::Start(StandInPath("update_server"),
                                {"--root", site.path().string(), "--log", (site / "log").string()});
        config.host = "127.0.0.1";
        config.port = server.port();
        // Matches the default folder "a" of Serve, so a served file is found at /a/GlobalCFG.xdb.
        config.basePath = "/a/";
        config.timeout = 30000;
    }
    void TearDown() override { ResetSettings(); }

    // Serves the file under the base path.
    void Serve(const std::string& content, const std::string& base = "a") {
        // A second call with the same base replaces the file, which is how a test publishes a
        // changed one between two runs.
        site.write(base + "/GlobalCFG.xdb", content);
    }

    // Runs the step with the seed until it has ended its timer; answers the page events.
    std::vector<step_test::PageEvent> Run(std::uint32_t seed = 1, const char* base = "/a/") {
        // The path stays in `config` after the run, so a later use of `config` sees the base path
        // of the last Run.
        config.basePath = base;
        // Declared before the functor, which holds a pointer to it, and so destroyed after it.
        RecordingDialog dialog;
        // The seed source is handed in as a function; with a fixed seed the draw is the same on
        // each run.
        Strong<GOverride::GlobalOverrideFunctor> functor =
            GOverride::CreateGlobalOverrideFunctor(config, &dialog, [seed] { return seed; });
        EXPECT_TRUE(functor);
        if (!functor)
            return {};
        // Start only sets the request going. The answer is taken in by the timer calls below, so
        // nothing has been applied yet at this point.
        EXPECT_TRUE(functor->Start(u"GlobalCFG.xdb"));
        // The step's clock follows the real one while the server answers.
        using Clock = std::chrono::steady_clock;
        // Keeps a step that never ends its timer from hanging the test; the check after the loop
        // then reports it.
        const auto limit = Clock::now() + std::chrono::seconds(60);
        auto last = Clock::now();
        while (timers.IsScheduled(TimerId::kGlobalOverride) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = Clock::now();
            // The step receives the milliseconds that really passed since the previous call. A
            // fixed large step could run into the timeout before the server has answered.
            timers.Fire(TimerId::kGlobalOverride,
                        static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
            last = now;
        }
        // Tells a step that finished from a loop that ran into the limit.
        EXPECT_FALSE(timers.IsScheduled(TimerId::kGlobalOverride));
        return dialog.events;
    }

    // A new start: the settings as defaults, then the player's file read again.
    void Reload() {
        // The reset must come first. The other way round it would wipe out what the file has just
        // brought back. A setting missing from the file is left at its default, as at a real
        // start.
        ResetSettings();
        GetUserConfigStorage().LoadFile("../Personal/Global.cfg");
    }

    step_test::UserStoreFixture store;
    TempDir site;
    StandIn server;
    ServerConfig config;
    ManualTimers timers;
};

const step_test::PageEvent kDefaultEvent{"GlobalOverride.OnSuccess", {"0", "0"}};

// Follows one installation through three starts. The event carries sys_pz_transition and then the
// skip date moved on by the interval in days, so the first run reports 2 from the soft rule and a
// date of 0.
TEST_F(GlobalOverrideTest, FirstFileAppliesAndIsRememberedAcrossAReload) {
    const std::string file = File({{"override_test_number", 1, {{std::nullopt, "42"}}}},
                                  {{"override_test_text", 2, {{std::nullopt, "hard"}}}},
                                  {{"sys_pz_transition", 1, {{std::nullopt, "2"}}}});
    Serve(file);
    EXPECT_EQ(Run(), (std::vector<step_test::PageEvent>{{"GlobalOverride.OnSuccess", {"2", "0"}}}));
    EXPECT_EQ(Number(), 42);
    EXPECT_EQ(Text(), "hard");
    // The setting is a signed 32-bit number, so the unsigned checksum is reinterpreted before it
    // is compared with the saved line.
    const int checksum = static_cast<std::int32_t>(Adler(file));
    EXPECT_TRUE(store.SavedHas("override_hash_addler = " + std::to_string(checksum))) << store.Saved();
    EXPECT_TRUE(store.SavedHas("override_test_number = 42")) << store.Saved();

    // The next start: the same file applies its hard rules again, but neither its settings nor its
    // soft rules, which the player may have changed since.
    Reload();
    // These three stand for changes by the player. The number and the transition must survive the
    // second run, 7 and 1, because the checksum and the soft rule's id were saved; the text must
    // not, because a hard rule applies each time.
    SetGlobalVarValue("override_test_number", Global::Value(7));
    SetGlobalVarValue("override_test_text", Global::Value(u"player's"));
    SetGlobalVarValue("sys_pz_transition", Global::Value(1));
    EXPECT_EQ(Run(), (std::vector<step_test::PageEvent>{{"GlobalOverride.OnSuccess", {"1", "0"}}}));
    EXPECT_EQ(Number(), 7);
    EXPECT_EQ(Text(), "hard");

    // A new soft rule in a changed file applies; the known one still does not; the changed file's
    // settings apply once more.
    Reload();
    // Set to 1 so that the known soft rule, which would write 2, can be seen not to apply.
    SetGlobalVarValue("sys_pz_transition", Global::Value(1));
    Serve(File(
        {{"override_test_number", 1, {{std::nullopt, "43"}}}}, {},
        {{"sys_pz_transition", 1, {{std::nullopt, "2"}}}, {"sys_pz_interval", 1, {{std::nullopt, "3"}}}}));
    // The transition is still 1, while the new interval of 3 days gives 0 + 3 * 86400 = 259200.
    EXPECT_EQ(Run(), (std::vector<step_test::PageEvent>{{"GlobalOverride.OnSuccess", {"1", "259200"}}}));
    EXPECT_EQ(Number(), 43);
}

// Covers the upper half of the checksum range, where the saved number has a minus sign. If the
// comparison on the next start mixed signed and unsigned values, the file would look changed and
// its settings would apply again.
TEST_F(GlobalOverrideTest, ChecksumAboveTheSignedRangeIsStoredNegativeAndStillMatches) {
    std::string file;
    // Adds one blank at a time until the checksum has its top bit set. The test for an empty
    // `file` makes the first pass happen before there is anything to sum.
    for (std::string padding; file.empty() || Adler(file) < 0x80000000u; padding += ' ')
        file = File({{"override_test_number", 1, {{std::nullopt, "9"}}}}, {}, {}, "1.0", padding);
    Serve(file);
    Run();
    const int stored = static_cast<std::int32_t>(Adler(file));
    ASSERT_LT(stored, 0);
    EXPECT_TRUE(store.SavedHas("override_hash_addler = " + std::to_string(stored))) << store.Saved();
    Reload();
    // The file would set 9. Staying at 1 shows that the negative checksum read back from the
    // player's file was recognised.
    SetGlobalVarValue("override_test_number", Global::Value(1));
    Run();
    EXPECT_EQ(Number(), 1);
}

// A soft rule's id is the checksum of its name followed by each value and its bound, all ended by
// colons. The function answers this id for a rule that is not yet in the stored list.
TEST_F(GlobalOverrideTest, SoftRuleIdsOfTheCurrentFileOnly) {
    GOverride::OverrideRule rule;
    rule.name = "a";
    rule.values.push_back({50, u"1"});
    rule.values.push_back({100, u"2"});
    EXPECT_EQ(GOverride::GlobalOverride::IsNewSoftRule(rule), Adler("a:1:50:2:100:"));

    // Ids of rules that the new file no longer has. The expected list lacks both, so the list is
    // rebuilt from the current file and does not grow with each one.
    SetGlobalVarValue("soft_hash_addler", Global::Value(u"12;34;"));
    const Rule first{"override_test_text", 2, {{50, "x"}, {std::nullopt, "y"}}};
    const Rule second{"override_test_number", 1, {{std::nullopt, "8"}}};
    Serve(File({}, {}, {first, second}));
    // A draw of 70 passes over "x" with its bound of 50 and takes "y". The missing bound of "y"
    // counts as 100, and it enters the id as 100 too.
    Run(SeedForDraw(70));
    const std::string expected = std::to_string(Adler("override_test_text:x:50:y:100:")) + ";" +
                                 std::to_string(Adler("override_test_number:8:100:")) + ";";
    EXPECT_EQ(Text("soft_hash_addler"), expected);
    EXPECT_EQ(Text(), "y");
    EXPECT_EQ(Number(), 8);
}

// The model alone; the player's store still points into a temporary folder, as Apply saves it.
class GlobalOverrideModelTest : public testing::Test {
protected:
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
    step_test::UserStoreFixture store;
};

// Draws and shares: the first value whose bound is at least the draw wins.
TEST_F(GlobalOverrideModelTest, DrawAgainstShares) {
    // `draw` is turned into a seed, and `hard` decides which list of the file holds the rule.
    struct Case {
        const char* name;
        int draw;
        std::vector<Value> values;
        bool hard;
        std::string expected;
    };
    // A share includes its bound: with bounds 30 and 100, a draw of 30 gives "a" and 31 gives "b".
    // A hard rule does not wait for the draw, so it takes "first" with bound 0 even at draw 100,
    // yet a bound of -1 keeps a hard rule from applying as well.
    const Case cases[] = {
        {"NoBoundAppliesAlways", 100, {{std::nullopt, "all"}}, false, "all"},
        {"FirstShareAtItsBound", 30, {{30, "a"}, {100, "b"}}, false, "a"},
        {"SecondShareAboveTheFirst", 31, {{30, "a"}, {100, "b"}}, false, "b"},
        {"ZeroOnlyForDrawZero", 0, {{0, "zero"}}, false, "zero"},
        {"ZeroMissesDrawOne", 1, {{0, "zero"}}, false, "start"},
        {"NegativeNever", 0, {{-1, "never"}}, false, "start"},
        {"NegativeNeverHard", 100, {{-1, "never"}}, true, "start"},
        {"HardRuleBeforeTheDraw", 100, {{0, "first"}, {100, "second"}}, true, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one process, so without this a case that expects "start" would see the
        // text of the case before it.
        ResetSettings();
        const std::vector<Rule> rules{{"override_test_text", 2, c.values}};
        const std::string file = c.hard ? File({}, rules) : File(rules);
        Strong<GOverride::GlobalOverride> model =
            GOverride::LoadGlobalOverride(file.data(), file.size(), SeedForDraw(c.draw));
        model->Apply();
        // Confirms that the seed gave the model the same draw as SeedForDraw; otherwise a case
        // could pass or fail for the wrong bound.
        EXPECT_EQ(model->GetDraw(), c.draw);
        EXPECT_EQ(Text(), c.expected);
    }
}

// Each case checks both settings, so a rule that reached the wrong one would show. A number is
// read from the leading part of its text, "7days" as 7, and a text with no number in front counts
// as 0, not as a refusal. A rule whose type does not fit its setting leaves the setting alone.
TEST_F(GlobalOverrideModelTest, RulesAndKinds) {
    struct Case {
        const char* name;
        Rule rule;
        double number;
        std::string text;
    };
    const Case cases[] = {
        {"NumberRule", {"override_test_number", 1, {{std::nullopt, "12.5"}}}, 12.5, "start"},
        {"NumberNotParsedIsZero", {"override_test_number", 1, {{std::nullopt, "abc"}}}, 0, "start"},
        {"NumberLeadingPart", {"override_test_number", 1, {{std::nullopt, "7days"}}}, 7, "start"},
        {"TextRuleForANumberChangesNothing", {"override_test_number", 2, {{std::nullopt, "9"}}}, 5, "start"},
        {"NumberRuleForATextChangesNothing", {"override_test_text", 1, {{std::nullopt, "9"}}}, 5, "start"},
        {"TypeAbsentChangesNothing", {"override_test_text", std::nullopt, {{std::nullopt, "x"}}}, 5, "start"},
        {"TextRule", {"override_test_text", 2, {{std::nullopt, "new text"}}}, 5, "new text"},
        {"TextWithLineBreakRefused", {"override_test_text", 2, {{std::nullopt, "a\nb"}}}, 5, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        const std::string file = File({c.rule});
        // No value here has a bound, so any seed will do. The returned pointer lives until the end
        // of the statement and keeps the model alive while it is applied.
        GOverride::LoadGlobalOverride(file.data(), file.size(), 1)->Apply();
        EXPECT_EQ(Number(), c.number);
        EXPECT_EQ(Text(), c.text);
    }
}

// Only the exact version text makes the rules count.
TEST_F(GlobalOverrideModelTest, OtherVersionsReadNoRules) {
    // A leading blank is no part of an element's text; a trailing one is.
    for (const char* version : {"1.0 ", "1.00", "1", "1.0\t", "2.0", ""}) {
        SCOPED_TRACE(version);
        ResetSettings();
        const std::string file = File({{"override_test_text", 2, {{std::nullopt, "x"}}}}, {}, {}, version);
        Strong<GOverride::GlobalOverride> model = GOverride::LoadGlobalOverride(file.data(), file.size(), 1);
        EXPECT_TRUE(model->GetSettings().empty());
        // A file of another version is no failure: Apply succeeds with nothing to do. The checksum
        // is not stored either, as the last check of the loop shows.
        EXPECT_TRUE(model->Apply());
        EXPECT_EQ(Text(), "start");
        EXPECT_EQ(GetGlobalVarValue("override_hash_addler").AsInt(), 2147483647);
    }
}

// A name that is not defined yet becomes a new line in the player's file, so name and values must
// not be able to form a second line or a command. The cases take letters, digits and underscores
// as a name, and one bad character in a value is enough to refuse the rule.
TEST_F(GlobalOverrideModelTest, WhichNewSettingsMayBeDefined) {
    struct Case {
        const char* name;
        std::string settingName;
        std::vector<nstl::wstring> values;
        bool allowed;
    };
    // The NUL case gives the length 3 explicitly; built from the pointer alone the string would
    // end at the "1" and be accepted.
    const Case cases[] = {
        {"Identifier", "new_setting_1", {u"1"}, true},
        {"SeveralValues", "Mixed_Case", {u"1", u"\"two\""}, true},
        {"Blank", "two words", {u"1"}, false},
        {"Equals", "a=b", {u"1"}, false},
        {"LineBreakInName", "a\nhostIP", {u"1"}, false},
        {"Empty", "", {u"1"}, false},
        {"Command", "override_test_cmd", {u"1"}, false},
        {"LineFeedInValue", "fine", {u"1\nhostIP = \"10.0.0.1\""}, false},
        {"CarriageReturnInValue", "fine", {u"1\r"}, false},
        {"NulInValue", "fine", {nstl::wstring(u"1\0x", 3)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GOverride::OverrideRule rule;
        rule.name = c.settingName.c_str();
        rule.type = 1;
        for (const nstl::wstring& value : c.values)
            rule.values.push_back({100, value});
        EXPECT_EQ(GOverride::MayDefineSetting(rule), c.allowed);
    }
    // An alias that leads to a command is refused like the command itself. The rule has no values,
    // so the refusal can come from the name alone.
    GlobalRegistrator::Instance().RegisterAlias("override_test_alias", u"override_test_cmd");
    GOverride::OverrideRule alias;
    alias.name = "override_test_alias";
    EXPECT_FALSE(GOverride::MayDefineSetting(alias));
    // The registrator is shared by the whole process, so the alias has to go before other tests
    // run.
    GlobalRegistrator::Instance().RemoveAlias("override_test_alias");
}

// The result is date + days * 86400, held at the ends of the int range: 1000 and 2 days give 1000
// + 172800 = 173800. The pairs around the limits land exactly on it or one second past it, and
// with 30000 days the product alone, 2592000000, no longer fits into an int.
TEST_F(GlobalOverrideModelTest, SkipDateHeldTo32Bits) {
    const struct {
        int date;
        int days;
        int expected;
    } cases[] = {
        {1000, 2, 173800},         {INT_MAX - 86400, 1, INT_MAX},  {INT_MAX - 86399, 1, INT_MAX},
        {INT_MAX, 30000, INT_MAX}, {INT_MIN + 86400, -1, INT_MIN}, {INT_MIN, -30000, INT_MIN},
        {0, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GOverride::SkipDateWithInterval(c.date, c.days), c.expected) << c.date << " " << c.days;
}

// Both values of the first rule lack a bound, and the setting ends up with the last one, 2, unlike
// a defined setting, where the first fitting value wins. The quotation marks of the second rule
// are part of its value and reach the saved line as they are.
TEST_F(GlobalOverrideTest, NewSettingLinesForUndefinedNames) {
    Serve(File({{"override_test_new", 1, {{std::nullopt, "1"}, {std::nullopt, "2"}}},
                {"override_test_quoted", 2, {{std::nullopt, "\"text\""}}}}));
    Run();
    EXPECT_EQ(GetGlobalVarValue("override_test_new").number, 2);
    EXPECT_TRUE(store.SavedHas("override_test_new = 2")) << store.Saved();
    EXPECT_TRUE(store.SavedHas("override_test_quoted = \"text\"")) << store.Saved();
}

// Each bad rule would leave its own trace: a second line for hostIP, a command by its bare name, a
// command followed by a word, and a NUL in a value. The good rule at the end proves that the file
// was read and that a refused rule does not stop those after it.
TEST_F(GlobalOverrideTest, HostileRulesAddNoLineAndRunNothing) {
    Serve(File({{"override_test_evil", 1, {{std::nullopt, "1\nhostIP = \"10.0.0.1\""}}},
                {"override_test_cmd", 1, {{std::nullopt, "1"}}},
                {"override_test_cmd now", 1, {{std::nullopt, "1"}}},
                {"override_test_nul", 1, {{std::nullopt, std::string("1\0x", 3)}}},
                {"override_test_fine", 1, {{std::nullopt, "3"}}}}));
    Run();
    const std::string saved = store.Saved();
    EXPECT_EQ(saved.find("evil"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("hostIP"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("override_test_cmd"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("override_test_nul"), std::string::npos) << saved;
    EXPECT_TRUE(store.SavedHas("override_test_fine = 3")) << saved;
    EXPECT_EQ(gCommandRuns, 0);
    EXPECT_EQ(Text("hostIP"), "127.0.0.1");
}

// The publisher may move its servers through the file: the server settings are settings like others.
TEST_F(GlobalOverrideTest, ServerSettingsMayBeSet) {
    // ResetSettings does not cover hostPath, so the test keeps the old value and puts it back
    // itself. The checks in between do not end the test when they fail, so the last line is always
    // reached.
    const nstl::wstring before = GetGlobalVarValue("hostPath").text;
    Serve(File({}, {{"hostPath", 2, {{std::nullopt, "/moved/"}}}}));
    Run();
    EXPECT_EQ(Text("hostPath"), "/moved/");
    SetGlobalVarValue("hostPath", Global::Value(before));
}

// 2147400000 + 86400 is 2147486400, past the largest int, so the event reports 2147483647; the
// negative pair ends at the lower limit in the same way. The second file has no transition rule,
// and the 1 in its event is left over from the first run.
TEST_F(GlobalOverrideTest, DatesNearTheLimitInTheEvent) {
    Serve(File({}, {{"sys_pz_skip_date", 1, {{std::nullopt, "2147400000"}}},
                    {"sys_pz_interval", 1, {{std::nullopt, "1"}}},
                    {"sys_pz_transition", 1, {{std::nullopt, "1"}}}}));
    EXPECT_EQ(Run(), (std::vector<step_test::PageEvent>{{"GlobalOverride.OnSuccess", {"1", "2147483647"}}}));
    Serve(File({}, {{"sys_pz_skip_date", 1, {{std::nullopt, "-2147400000"}}},
                    {"sys_pz_interval", 1, {{std::nullopt, "-1"}}}}));
    EXPECT_EQ(Run(), (std::vector<step_test::PageEvent>{{"GlobalOverride.OnSuccess", {"1", "-2147483648"}}}));
}

// Whatever goes wrong, the page hears one event with the stored settings, and nothing is saved.
TEST_F(GlobalOverrideTest, FailuresEndWithOneEventAndSaveNothing) {
    // Values other than the defaults, so that the expected event shows the stored settings and not
    // a fixed fallback. The interval is 0 after the reset, so the date stays 100.
    SetGlobalVarValue("sys_pz_transition", Global::Value(2));
    SetGlobalVarValue("sys_pz_skip_date", Global::Value(100));
    const step_test::PageEvent stored{"GlobalOverride.OnSuccess", {"2", "100"}};
    site.write("notxml/GlobalCFG.xdb", "this is no XML at all");
    site.write("empty/GlobalCFG.xdb", "");
    Serve(File({{"override_test_text", 2, {{std::nullopt, "x"}}}}, {}, {}, "1.1"), "oldversion");
    // The paths with a tilde make the server answer with status 500 or break the body off early.
    // Both lead to the good file under "a", so its rule would change the text if the answer were
    // accepted.
    for (const char* base :
         {"/missing/", "/~status=500/a/", "/notxml/", "/empty/", "/oldversion/", "/~truncate=10/a/"}) {
        SCOPED_TRACE(base);
        Serve(File({{"override_test_text", 2, {{std::nullopt, "x"}}}}));
        EXPECT_EQ(Run(1, base), std::vector<step_test::PageEvent>{stored});
        EXPECT_EQ(Text(), "start");
        EXPECT_EQ(store.Saved(), "");
    }
    // With the server gone there is no answer at all, and the page must still get the same event.
    server.Stop();
    EXPECT_EQ(Run(), std::vector<step_test::PageEvent>{stored});
    EXPECT_EQ(store.Saved(), "");
}

TEST_F(GlobalOverrideTest, FactoryStartsTheStepOnTheParametersServer) {
    Serve(File({{"override_test_number", 1, {{std::nullopt, "77"}}}}));
    AppParams params;
    params.server = config;
    RecordingDialog dialog;
    // The factory hands back the state and a separate start function, so that the step can be set
    // up before its request begins. The step is declared after `dialog` and `params` and therefore
    // goes before them.
    const NewStep step = GOverride::MakeGlobalOverrideStep(StepContext{&dialog, &params}, u"");
    ASSERT_TRUE(step.state);
    ASSERT_TRUE(step.start());
    EXPECT_TRUE(timers.IsScheduled(TimerId::kGlobalOverride));
    // The step does not take this message for itself, so it answers false.
    EXPECT_FALSE(step.state->HandleMessage(1010, u""));
    // Without parameters there is no server to ask, and the factory answers with an empty state
    // instead of a step that fails later.
    EXPECT_FALSE(GOverride::MakeGlobalOverrideStep(StepContext{&dialog, nullptr}, u"").state);
}

} // namespace
