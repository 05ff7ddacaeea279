/*
 * Tests named global settings: the typed Global variables, the GlobalRegistrator that links those
 * sharing a name, and the commands and aliases it keeps as well. A variable built with a default
 * and a store defines its name, while one built from the name alone binds to it and follows its
 * value. Tests on the process-wide registry use names of their own and leave the cleanup to
 * destructors. The PrivateRegistryTest cases mostly drive a local registrator by hand, and have to
 * unbind and unregister what they added before it is destroyed, or it reports the leftovers.
 */
#include "basic/GlobalRegistrator.h"

#include "SettingsTestText.h"
#include "nstl/Report.h"
#include "support/ReportCapture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using settings_test::Narrow;
using testing_support::ReportCapture;

// Records the calls of an on-change callback (a plain function, so the record is static).
struct CallbackLog {
    // Shared by the tests that pass Record as their callback, so each of them starts with Reset.
    static std::vector<std::string> names;
    static std::vector<std::string> texts;
    static std::vector<std::thread::id> threads;
    static void Reset() {
        names.clear();
        texts.clear();
        threads.clear();
    }
    static void Record(const nstl::string& name, const Global::Value& value) {
        // Name and text are copied out, because the arguments are references that the log may
        // outlive.
        names.emplace_back(name.c_str());
        texts.push_back(Narrow(value.text));
        threads.push_back(std::this_thread::get_id());
    }
};
std::vector<std::string> CallbackLog::names;
std::vector<std::string> CallbackLog::texts;
std::vector<std::thread::id> CallbackLog::threads;

TEST(GlobalValueTest, ConstructorsGiveKindNumberAndText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A text's number is the one it starts with, after any leading blanks: 12abc gives 12, two
    // blanks and 8080 give 8080, and abc gives 0. A number's text has six significant digits, so
    // 1234567.5 stays exact as a number but reads 1.23457e+06 as text.
    struct Case {
        const char* what;
        Global::Value value;
        std::int32_t kind;
        double number;
        const char* text;
    } cases[] = {
        {"nothing", Global::Value(), Global::Value::NONE, 0.0, "0"},
        {"true", Global::Value(true), Global::Value::NUMBER, 1.0, "1"},
        {"false", Global::Value(false), Global::Value::NUMBER, 0.0, "0"},
        {"int", Global::Value(9326), Global::Value::NUMBER, 9326.0, "9326"},
        {"float", Global::Value(0.5f), Global::Value::NUMBER, 0.5, "0.5"},
        {"double in %g form", Global::Value(1234567.5), Global::Value::NUMBER, 1234567.5, "1.23457e+06"},
        {"wide text", Global::Value(u"abc"), Global::Value::STRING, 0.0, "abc"},
        {"text starting with a number", Global::Value(u"12abc"), Global::Value::STRING, 12.0, "12abc"},
        {"narrow text, widened", Global::Value("\xc3\xa9t\xc3\xa9"), Global::Value::STRING, 0.0,
         "\xc3\xa9t\xc3\xa9"},
        {"text with leading blanks", Global::Value(u"  8080"), Global::Value::STRING, 8080.0, "  8080"},
        {"not a number", Global::Value(nan), Global::Value::NUMBER, nan, "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.kind, c.kind);
        // NaN is not equal to itself, so the ordinary comparison would fail even on the right
        // result.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(c.value.number));
        else
            EXPECT_DOUBLE_EQ(c.value.number, c.number);
        EXPECT_EQ(Narrow(c.value.text), c.text);
    }
}

TEST(GlobalValueTest, ReadsAsBoolAndIntWithoutUndefinedConversions) {
    const double inf = std::numeric_limits<double>::infinity();
    // As a bool, a number counts as true by its size whatever its sign: 0.0000001 is true and
    // 0.00000001 is not. As an int it is cut towards zero, so -2.9 gives -2, and held to INT_MIN
    // and INT_MAX, because C++ leaves the conversion of a double outside the int's range
    // undefined. NaN reads as false and 0.
    struct Case {
        double number;
        bool asBool;
        int asInt;
    } cases[] = {
        {0.0, false, 0},
        {0.00000001, false, 0},
        {0.0000001, true, 0},
        {-0.0000001, true, 0},
        {2.9, true, 2},
        {-2.9, true, -2},
        {1e30, true, INT_MAX},
        {-1e30, true, INT_MIN},
        {inf, true, INT_MAX},
        {-inf, true, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Global::Value(c.number).AsBool(), c.asBool);
        EXPECT_EQ(Global::Value(c.number).AsInt(), c.asInt);
    }
}

TEST(GlobalRegistratorTest, BinderBeforeTheDefinitionHoldsNoneThenTheDefault) {
    // Outlives the inner block, so it sees its name undefined, then defined, then undefined again.
    Global::Double early("t_reg_early");
    EXPECT_EQ(early.GetValue().kind, Global::Value::NONE);
    EXPECT_FALSE(early.GetBool());
    EXPECT_EQ(early.GetInt(), 0);
    // A value of kind NONE still carries the text 0, so only its kind tells it from a number that
    // is zero.
    EXPECT_EQ(early.GetString(), nstl::string("0"));
    EXPECT_FALSE(GlobalRegistrator::Instance().IsVarDefined("t_reg_early"));
    {
        Global::Double definition("t_reg_early", 42, GetUserStorage());
        EXPECT_EQ(early.GetInt(), 42) << "the default arrives with the definition";
        EXPECT_TRUE(GlobalRegistrator::Instance().IsVarDefined("t_reg_early"));
        EXPECT_TRUE(GlobalRegistrator::Instance().IsVarInStorage("t_reg_early", GetUserStorage()));

        Global::Double late("t_reg_early");
        EXPECT_EQ(late.GetInt(), 42) << "a binder after the definition starts with its value";
        EXPECT_EQ(late.GetMode(), GlobalVar::BOUND);
        EXPECT_EQ(definition.GetMode(), GlobalVar::DEFINING);
    }
    EXPECT_FALSE(GlobalRegistrator::Instance().IsVarDefined("t_reg_early"))
        << "with its definition gone the name is no longer defined";
    // early is still bound to the name, yet a lookup by name answers NONE once the definition is
    // gone.
    EXPECT_EQ(GetGlobalVarValue("t_reg_early").kind, Global::Value::NONE);
}

TEST(GlobalRegistratorTest, ChangeThroughAnyVariableReachesAllAndRunsTheCallbackOnce) {
    CallbackLog::Reset();
    Global::WString definition("t_reg_change", u"start", GetUserStorage(), &CallbackLog::Record);
    Global::WString first("t_reg_change");
    Global::WString second("t_reg_change");

    // Set through a binder, not the definition, to show that a change travels in both directions:
    // to the definition and to the other binder.
    EXPECT_TRUE(second.SetString("changed"));
    EXPECT_EQ(Narrow(definition.GetWString()), "changed");
    EXPECT_EQ(Narrow(first.GetWString()), "changed");
    EXPECT_TRUE(first.EqualsString("changed"));
    ASSERT_EQ(CallbackLog::names.size(), 1u);
    EXPECT_EQ(CallbackLog::names[0], "t_reg_change");
    EXPECT_EQ(CallbackLog::texts[0], "changed");

    // Assignment takes the same path as the setters, so it reaches second and adds another
    // callback run.
    definition = nstl::wstring(u"12 apples");
    EXPECT_EQ(second.GetInt(), 12) << "a text keeps the number it starts with";
    EXPECT_EQ(CallbackLog::names.size(), 2u);
}

TEST(GlobalRegistratorTest, SetGlobalVarValueRunsTheCallbackOncePerBoundVariable) {
    CallbackLog::Reset();
    Global::Bool definition("t_reg_three", false, GetUserStorage(), &CallbackLog::Record);
    Global::Bool first("t_reg_three");
    Global::Bool second("t_reg_three");

    EXPECT_TRUE(SetGlobalVarValue("t_reg_three", Global::Value(true)));
    EXPECT_TRUE(definition.GetBool());
    EXPECT_TRUE(first.GetBool());
    EXPECT_TRUE(second.GetBool());
    // A set by name runs the callback for the definition and for each of the two binders, which
    // makes 3. A set through one variable, as in the test before, runs it once however many share
    // the name.
    EXPECT_EQ(CallbackLog::names.size(), 3u);
    EXPECT_TRUE(GetGlobalVarValue("t_reg_three").AsBool());
}

TEST(GlobalRegistratorTest, NamesWithoutAStoreAreNeitherReadNorSet) {
    Global::Double onlyBound("t_reg_unstored");
    // Binding alone gives the name no store, so the set is refused and the binder keeps its NONE.
    EXPECT_FALSE(SetGlobalVarValue("t_reg_unstored", Global::Value(5)));
    EXPECT_EQ(onlyBound.GetValue().kind, Global::Value::NONE);
    EXPECT_EQ(GetGlobalVarValue("t_reg_unstored").kind, Global::Value::NONE);
    EXPECT_EQ(GetGlobalVarValue("t_reg_nobody_knows").kind, Global::Value::NONE);
    EXPECT_FALSE(SetGlobalVarValue("t_reg_nobody_knows", Global::Value(5)));
}

TEST(GlobalRegistratorTest, ALaterDefinitionKeepsTheFirstStoreButHandsOnItsValue) {
    Global::Double first("t_reg_twice", 1, GetUserStorage());
    Global::Double binder("t_reg_twice");
    // The name is already defined, so this neither moves it to the host store nor takes over as
    // the defining variable. Its default is still handed on as a change, which turns the 1 in
    // first and binder into 2.
    Global::Double second("t_reg_twice", 2, GetHostStorage());
    GlobalRegistrator& registrator = GlobalRegistrator::Instance();
    EXPECT_TRUE(registrator.IsVarInStorage("t_reg_twice", GetUserStorage()));
    EXPECT_EQ(registrator.GetDefiningVar("t_reg_twice"), &first);
    EXPECT_EQ(first.GetInt(), 2);
    EXPECT_EQ(binder.GetInt(), 2);
}

TEST(GlobalRegistratorTest, TextWithALineBreakIsRefusedAndChangesNothing) {
    ReportCapture reports;
    Global::WString definition("t_reg_lines", u"safe", GetUserStorage());
    Global::WString binder("t_reg_lines");
    // A line feed inside a text, a lone carriage return and a text that is nothing but a break.
    // Each goes in through a variable and by name, since both ways have to refuse it.
    const char16_t* const refused[] = {u"a\nhostIP = \"evil\"", u"a\rb", u"\n"};
    for (const char16_t* text : refused) {
        EXPECT_FALSE(binder.SetWString(text));
        EXPECT_FALSE(SetGlobalVarValue("t_reg_lines", Global::Value(text)));
    }
    EXPECT_EQ(Narrow(definition.GetWString()), "safe");
    EXPECT_EQ(Narrow(binder.GetWString()), "safe");
    EXPECT_TRUE(reports.contains("global var: t_reg_lines: text with a line break refused"));
    // The refusal is about line breaks alone, so a tab and quotes get through.
    EXPECT_TRUE(binder.SetWString(u"tabs\tand \"quotes\" are fine"));
}

TEST(GlobalRegistratorTest, ADefinitionWithALineBreakStartsEmpty) {
    ReportCapture reports;
    Global::WString binder("t_reg_def_lines");
    // The name does get defined, with an empty text in place of the refused one, and the binder
    // that was there first receives that empty text too.
    Global::WString definition("t_reg_def_lines", u"a\nb", GetUserStorage());
    EXPECT_EQ(Narrow(definition.GetWString()), "");
    EXPECT_EQ(Narrow(binder.GetWString()), "");
    EXPECT_TRUE(reports.contains("global var: t_reg_def_lines: text with a line break refused"));
}

// The registry's own bookkeeping and its reports, on a registry of the test's own.
class PrivateRegistryTest : public ::testing::Test {
protected:
    // A fixture member outlives the test body, so it also catches what a local registrator reports
    // from its destructor.
    ReportCapture reports;
};

TEST_F(PrivateRegistryTest, MisuseIsReportedAndChangesNothing) {
    // Both are bound under these names in the process-wide registry; the local registrator knows
    // them only by the pointers passed to it.
    Global::Bool a("t_priv_a");
    Global::Bool b("t_priv_b");
    bool filter = true;
    auto handler = [](const GlobalCommandCall&, void*) {};
    GlobalCommand* const noCommand = nullptr;
    {
        GlobalRegistrator registrator;
        nstl::vector<nstl::string>* const noList = nullptr;
        // The steps share one registrator and depend on their order: the third defines v with a,
        // and the fifth needs v to exist so that unbinding b from it fails for the right reason.
        struct Step {
            const char* expected;
            // A plain function pointer takes no captures, so the registrator and both variables
            // come in as arguments.
            void (*run)(GlobalRegistrator&, GlobalVar&, GlobalVar&);
        } steps[] = {
            {"empty global var: x",
             [](GlobalRegistrator& r, GlobalVar&, GlobalVar&) {
                 r.RegisterVar(nullptr, "x", Global::Value(), nullptr, GetUserStorage(), false);
             }},
            {"empty global var: x",
             [](GlobalRegistrator& r, GlobalVar&, GlobalVar&) { r.BindVar(nullptr, "x"); }},
            {"global var: v already binded",
             [](GlobalRegistrator& r, GlobalVar& a, GlobalVar&) {
                 // Registering also binds the definer, so the BindVar after it finds the variable
                 // already there.
                 r.RegisterVar(&a, "v", Global::Value(true), nullptr, GetUserStorage(), false);
                 r.BindVar(&a, "v");
             }},
            {"can't unbind unknown global var: w",
             [](GlobalRegistrator& r, GlobalVar& a, GlobalVar&) { r.UnbindVar(&a, "w"); }},
            {"can't unbind global var: v",
             [](GlobalRegistrator& r, GlobalVar&, GlobalVar& b) { r.UnbindVar(&b, "v"); }},
            {"can't unregister unknown global var: w",
             [](GlobalRegistrator& r, GlobalVar& a, GlobalVar&) { r.UnregisterVar(&a, "w"); }},
            {"global var: t_priv_b not found",
             [](GlobalRegistrator& r, GlobalVar&, GlobalVar& b) { r.SetVar(&b, "t_priv_b"); }},
            {"empty param", [](GlobalRegistrator& r, GlobalVar&, GlobalVar&) { r.SetVar(nullptr, "x"); }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.expected);
            // Cleared before each step, so a report left by an earlier one cannot satisfy the
            // check; two steps even expect the same text.
            reports.clear();
            step.run(registrator, a, b);
            EXPECT_TRUE(reports.contains(step.expected));
        }

        reports.clear();
        registrator.CollectVarNames(GetUserStorage(), noList);
        EXPECT_TRUE(reports.contains("empty param"));

        reports.clear();
        // The null command is not what gets reported, as a null one can be registered under a
        // name. The complaints are about the missing handler, the missing filter, the unknown
        // command and the empty alias, in the order of the calls.
        registrator.RegisterCommand(noCommand, "c", nullptr, nullptr, &filter);
        registrator.RegisterCommand(noCommand, "c", handler, nullptr, nullptr);
        registrator.UnregisterCommand(noCommand, "c");
        registrator.RegisterAlias("", u"text");
        EXPECT_EQ(reports.texts(), (std::vector<std::string>{"empty pHandler param for global command: c",
                                                             "empty pFilter param for global command: c",
                                                             "can't unregister unknown command: c",
                                                             "Can't register empty alias"}));

        // The definer unbound but still defining: the name has a store and no variable to read.
        reports.clear();
        registrator.UnbindVar(&a, "v");
        EXPECT_EQ(registrator.GetValue("v").kind, Global::Value::NONE);
        EXPECT_TRUE(reports.contains("error: can't get value for global var: v"));

        // v is left defined on purpose. With the reports cleared here, the one checked after the
        // block can only come from the registrator's destructor.
        reports.clear();
    }
    EXPECT_TRUE(reports.contains("not all global vars were unregistered"));
}

TEST_F(PrivateRegistryTest, UndefinedNamesAreReportedOnceAtTheFirstChange) {
    Global::Bool a("t_once_a");
    Global::Bool b("t_once_b");
    GlobalRegistrator registrator;
    registrator.BindVar(&a, "loose");
    registrator.RegisterVar(&b, "t_once_b", Global::Value(false), nullptr, GetUserStorage(), false);
    EXPECT_TRUE(reports.texts().empty()) << "binding without a definition is allowed";

    // The change is to t_once_b, but the first SetVar on a registrator also looks for names bound
    // without a definition, and so reports loose.
    registrator.SetVar(&b, "t_once_b");
    EXPECT_EQ(reports.texts(), (std::vector<std::string>{"Unregistered global var: loose"}));
    reports.clear();
    registrator.SetVar(&b, "t_once_b");
    EXPECT_TRUE(reports.texts().empty()) << "once per name and per registry";

    // A definer is tied to its name twice, as a bound variable and as the definition, so it takes
    // both calls to let go of it.
    registrator.UnbindVar(&b, "t_once_b");
    registrator.UnregisterVar(&b, "t_once_b");
    registrator.UnbindVar(&a, "loose");
}

TEST_F(PrivateRegistryTest, ACommandAndAVariableCannotShareAName) {
    bool filter = true;
    auto handler = [](const GlobalCommandCall&, void*) {};
    Global::Bool var("t_share");
    GlobalRegistrator registrator;
    EXPECT_TRUE(registrator.RegisterCommand(nullptr, "shared", handler, nullptr, &filter));
    registrator.RegisterVar(&var, "shared", Global::Value(true), nullptr, GetUserStorage(), false);
    // RegisterVar returns nothing to check, so the refusal shows in this NONE and in the name
    // staying undefined. BindVar is refused as well, which accounts for the second of the two
    // identical reports.
    EXPECT_EQ(registrator.BindVar(&var, "shared").kind, Global::Value::NONE);
    EXPECT_FALSE(registrator.IsVarDefined("shared"));

    registrator.RegisterVar(&var, "var", Global::Value(true), nullptr, GetUserStorage(), false);
    // The rule holds the other way round too: a name taken by a variable is closed to commands.
    EXPECT_FALSE(registrator.RegisterCommand(nullptr, "var", handler, nullptr, &filter));
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{"can't register global var with same name as command: shared",
                                        "can't register global var with same name as command: shared",
                                        "can't register global command with same name as var: var"}));
    registrator.UnbindVar(&var, "var");
    registrator.UnregisterVar(&var, "var");
    registrator.UnregisterCommand(nullptr, "shared");
}

TEST_F(PrivateRegistryTest, CommandsRunAllTheirHandlersInOrderWhileTheirFilterIsOn) {
    // Static so that a handler without captures can reach it, and cleared at the start because it
    // would keep its entries if the test ran again in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    bool filter = false;
    bool otherFilter = true;
    int first = 1;
    int second = 2;
    auto handler = [](const GlobalCommandCall& call, void* user) {
        // The user pointer given at registration comes back with the call; its number tells which
        // of the two registrations ran.
        calls.push_back(std::string(call.name.c_str()) + ":" + std::to_string(*static_cast<int*>(user)));
    };
    // Two command objects of the process-wide registry, used here only as the items' identities.
    GlobalCommand tokenA("t_token_a", handler, nullptr, &filter);
    GlobalCommand tokenB("t_token_b", handler, nullptr, &filter);
    GlobalCommand* const a = &tokenA;
    GlobalCommand* const b = &tokenB;
    GlobalRegistrator registrator;
    EXPECT_TRUE(registrator.RegisterCommand(a, "go", handler, &first, &filter));
    EXPECT_TRUE(registrator.RegisterCommand(b, "go", handler, &second, &filter));
    // otherFilter is on while filter is off, so if this call replaced the filter, the execution
    // below would run the handlers instead of answering false.
    EXPECT_FALSE(registrator.RegisterCommand(b, "go", handler, &second, &otherFilter))
        << "the name keeps its first filter";

    GlobalCommandCall call;
    call.name = "go";
    EXPECT_FALSE(registrator.ExecuteCommand(call));
    EXPECT_TRUE(calls.empty());
    // The command keeps a pointer to the flag and reads it at execution, so switching it takes
    // effect without registering again.
    filter = true;
    EXPECT_TRUE(registrator.ExecuteCommand(call));
    EXPECT_EQ(calls, (std::vector<std::string>{"go:1", "go:2"}));

    // Handlers are removed by their command object, so b's registration under the same name stays
    // and still runs.
    registrator.UnregisterCommand(a, "go");
    calls.clear();
    EXPECT_TRUE(registrator.ExecuteCommand(call));
    EXPECT_EQ(calls, (std::vector<std::string>{"go:2"}));
    registrator.UnregisterCommand(b, "go");
    EXPECT_FALSE(registrator.ExecuteCommand(call)) << "the last handler gone, the command is gone";

    call.name = "never_registered";
    EXPECT_FALSE(registrator.ExecuteCommand(call));
    EXPECT_TRUE(reports.texts().empty());
}

TEST_F(PrivateRegistryTest, AliasesAreSetReplacedAndRemoved) {
    GlobalRegistrator registrator;
    registrator.RegisterAlias("go", u"start 1");
    registrator.RegisterAlias("go", u"start 2");
    EXPECT_TRUE(registrator.IsAlias("go"));
    EXPECT_EQ(Narrow(registrator.GetAliasText("go")), "start 2");
    // The answer is the number of aliases removed. The second registration replaced the first, so
    // there is one to remove, and then none.
    EXPECT_EQ(registrator.RemoveAlias("go"), 1u);
    EXPECT_EQ(registrator.RemoveAlias("go"), 0u);
    EXPECT_FALSE(registrator.IsAlias("go"));
    // An unknown alias reads as an empty text, not as an error.
    EXPECT_TRUE(registrator.GetAliasText("go").empty());
}

TEST(GlobalCommandTest, RegistersWhileItLivesAndReportsASecondRegistration) {
    static int runs;
    runs = 0;
    auto handler = [](const GlobalCommandCall&, void*) { ++runs; };
    GlobalCommandCall call;
    call.name = "t_cmd_life";
    {
        GlobalCommand command("t_cmd_life", handler, nullptr, GetAlwaysOnCommandFilter());
        EXPECT_TRUE(command.IsRegistered());
        EXPECT_TRUE(ExecuteGlobalCommand(call));
        EXPECT_EQ(runs, 1);

        ReportCapture reports;
        // The constructor has already registered the command, so this second attempt has to be
        // reported.
        command.Register();
        EXPECT_EQ(reports.entries().size(), 1u);
        EXPECT_EQ(reports.entries()[0].source, "GlobalCommand");
        EXPECT_EQ(reports.entries()[0].text, "global command already registered: t_cmd_life");
    }
    // The destructor took the command out of the registry, so the call finds nothing and runs
    // stays at 1.
    EXPECT_FALSE(ExecuteGlobalCommand(call));
    EXPECT_EQ(runs, 1);
}

TEST(GlobalRegistratorTest, AWorkerThreadsWritesReachTheUiThreadsVariables) {
    CallbackLog::Reset();
    Global::Bool definition("t_reg_worker", false, GetUserStorage(), &CallbackLog::Record);
    Global::Bool reader("t_reg_worker");
    Global::WString text("t_reg_worker_text", u"even", GetUserStorage());
    Global::WString textReader("t_reg_worker_text");

    // Set as the worker's last act, so the loop below keeps reading while the texts are being
    // written.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Texts of different lengths, so a torn copy would show as a text that was never set.
        for (int i = 0; i < 2000; ++i)
            text.SetWString(i % 2 ? u"odd-and-longer-than-the-small-buffer" : u"even");
        // Built on the worker's thread, so binding a new variable is also tried while the main
        // thread reads.
        Global::Bool confirmed("t_reg_worker");
        // The definition starts as false, so this is a real change and accounts for the single
        // callback expected below; the text variable has no callback.
        confirmed.SetBool(true);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const std::string seen = Narrow(textReader.GetWString());
        // Only these two texts are ever set, so any other would be a mixture of both.
        if (seen != "even" && seen != "odd-and-longer-than-the-small-buffer")
            ++torn;
    }
    // Has to be taken before join, after which the thread object no longer stands for a thread and
    // its id is empty.
    const std::thread::id workerId = worker.get_id();
    worker.join();

    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(reader.GetBool());
    EXPECT_TRUE(definition.GetBool());
    // The log has no lock of its own; join has ordered the worker's entries before these reads.
    ASSERT_EQ(CallbackLog::threads.size(), 1u);
    EXPECT_EQ(CallbackLog::threads[0], workerId) << "the callback runs on the thread that made the change";
}

TEST(GlobalRegistratorTest, CallbacksMayUseTheRegistryThemselves) {
    // The callback can capture nothing, so it finds its target through a static pointer.
    static Global::Double* mirror;
    Global::Double target("t_reg_mirror", 0, GetUserStorage());
    mirror = &target;
    auto copyOver = [](const nstl::string&, const Global::Value& value) {
        mirror->SetFloat(value.number * 2);
    };
    // Declared after target, so it is destroyed first and its callback cannot outlive the variable
    // it writes to.
    Global::Double source("t_reg_source", 0, GetUserStorage(), copyOver);
    // Setting 21 runs the callback, which sets target to 42 while this change is still under way.
    // A registry that held a non-recursive lock around its callbacks could hang here.
    source.SetFloat(21);
    EXPECT_EQ(target.GetInt(), 42);
}

TEST(GlobalRegistratorTest, AReportSinkMayReadSettingsWhileTheRegistryReports) {
    static Global::Bool* watched;
    static int seen;
    Global::Bool flag("t_reg_sink", true, GetTransientStorage());
    watched = &flag;
    seen = 0;
    // This sink calls back into the registry in the middle of a report, so the report has to be
    // made at a point where reading a value is possible.
    const nstl::ReportSink previous = nstl::SetReportSink([](const char*, unsigned, const char*) {
        if (watched->GetBool())
            ++seen;
    });
    // The line break is there to be refused, as the refusal makes the registry send one report,
    // and so one read of the flag.
    EXPECT_FALSE(flag.SetValue(Global::Value(u"two\nlines")));
    // Put back before flag is destroyed, since the sink reads it through watched.
    nstl::SetReportSink(previous);
    EXPECT_EQ(seen, 1);
}

TEST(GlobalRegistratorTest, CollectsTheNamesOfOneStore) {
    Global::Bool a("t_collect_a", true, GetTransientStorage());
    Global::Bool b("t_collect_b", true, GetTransientStorage());
    // Lives in another store, so its name must not turn up in the result.
    Global::Bool c("t_collect_c", true, GetHostStorage());
    nstl::vector<nstl::string> names;
    GlobalRegistrator::Instance().CollectVarNames(GetTransientStorage(), &names);
    std::vector<std::string> ours;
    for (const nstl::string& name : names) {
        const std::string n(name.c_str());
        // The store may hold names from elsewhere in the program, so only this test's prefix
        // counts. With 0 as the start position rfind matches at the beginning of the name or not
        // at all.
        if (n.rfind("t_collect_", 0) == 0)
            ours.push_back(n);
    }
    // Sorted so that the comparison does not depend on the order in which the registry lists its
    // names.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"t_collect_a", "t_collect_b"}));
}

} // namespace
