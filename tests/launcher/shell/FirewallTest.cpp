/*
 * Checks when the launcher counts as allowed through a rule-based firewall and what it does when
 * it is not. `FakePolicy` holds the rules and `FakeHost` gives the prepared answers of the user
 * and the system; both record what was asked of them. `RuleFirewall` works on the policy,
 * `AuthorizeInFirewall` decides whether a rule gets added, and `CheckFirewall` tells whether the
 * start goes on, with an elevated restart or an explanation where needed. One table of decisions
 * drives both functions.
 */
#include "launcher/shell/Firewall.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

const char16_t kProgram[] = u"/games/Talvor/bin/Launcher";

// A rule-based firewall held in memory.
class FakePolicy : public IFirewallPolicy {
public:
    // Profiles are bits of one number: with `enabledProfiles` at 5, a profile whose bit is 2 is
    // reported as off. The order of the questions is recorded as well.
    FirewallResult::Code IsProfileEnabled(Profile profile, bool& enabled) override {
        asked.push_back(profile);
        enabled = (enabledProfiles & profile) != 0;
        return FirewallResult::kOk;
    }
    // The rules are copied out even when a failure is returned, so the caller has to go by the
    // code and not by the list.
    FirewallResult::Code ListRules(std::vector<FirewallRule>& out) override {
        out = rules;
        return listResult;
    }
    // `added` counts attempts, including failed ones, whereas `rules` grows only on success.
    FirewallResult::Code AddRule(const FirewallRule& rule) override {
        if (FirewallResult::Succeeded(addResult)) {
            rules.push_back(rule);
        }
        ++added;
        return addResult;
    }

    int enabledProfiles = 7;
    std::vector<FirewallRule> rules;
    std::vector<Profile> asked;
    FirewallResult::Code listResult = FirewallResult::kOk;
    FirewallResult::Code addResult = FirewallResult::kOk;
    int added = 0;
};

class FakeHost : public IFirewallHost {
public:
    bool IsUserAnAdmin() override { return admin; }
    bool AskBeforeAdding() override { return ask; }
    int RunQuestionDialog() override {
        ++questions;
        return questionAnswer;
    }
    int RunExplanationDialog() override {
        ++explanations;
        return explanationAnswer;
    }
    // Only records the request; the size of the list is the number of restarts, and each element
    // is the rip switch passed along.
    void RelaunchElevated(bool rip) override { relaunches.push_back(rip); }

    bool admin = true;
    bool ask = true;
    int questionAnswer = FirewallDialogResult::kOk;
    int explanationAnswer = FirewallDialogResult::kOk;
    int questions = 0;
    int explanations = 0;
    std::vector<bool> relaunches;
};

// The defaults describe a rule that authorizes its program, so each case below needs to change
// just the one property it is about.
FirewallRule Rule(const char16_t* path, bool enabled = true, int direction = FirewallRule::kInbound,
                  int action = FirewallRule::kAllow) {
    FirewallRule rule;
    rule.applicationName = path;
    rule.enabled = enabled;
    rule.direction = direction;
    rule.action = action;
    return rule;
}

FirewallRuleData Data() {
    return {kProgram, u"Talvor Launcher", u"Talvor Online", u"Allows to receive inbound traffic"};
}

// The path is compared without regard to letter case but as a whole, so "Launcher2" does not pass
// as "Launcher".
TEST(FirewallTest, WhichRulesAuthorizeTheLauncher) {
    struct Case {
        const char* what;
        FirewallRule rule;
        bool authorizes;
    } cases[] = {
        {"inbound allowing rule", Rule(kProgram), true},
        {"path in another letter case", Rule(u"/GAMES/talvor/BIN/launcher"), true},
        {"disabled rule", Rule(kProgram, false), false},
        {"outbound rule", Rule(kProgram, true, FirewallRule::kOutbound), false},
        {"blocking rule", Rule(kProgram, true, FirewallRule::kInbound, FirewallRule::kBlock), false},
        {"another program", Rule(u"/games/Talvor/bin/Launcher2"), false},
        {"empty program", Rule(u""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RuleAuthorizes(c.rule, kProgram), c.authorizes);
        Strong<FakePolicy> policy(new FakePolicy);
        // An unrelated rule comes first, so the search has to go past a rule that does not match.
        policy->rules = {Rule(u"/usr/bin/other"), c.rule};
        RuleFirewall firewall(policy);
        // Starts as the opposite of the expected answer, so an output that is never written fails
        // the test.
        bool authorized = !c.authorizes;
        // Finding no matching rule is still `kOk`; the answer is in the output argument alone.
        EXPECT_EQ(firewall.IsAuthorized(kProgram, authorized), FirewallResult::kOk);
        EXPECT_EQ(authorized, c.authorizes);
    }
}

TEST(FirewallTest, EnabledOnlyWhenEveryProfileIsOn) {
    // Runs through all eight combinations of the three bits; only 7, with every profile on, may
    // give true.
    for (int profiles = 0; profiles <= 7; ++profiles) {
        SCOPED_TRACE(profiles);
        Strong<FakePolicy> policy(new FakePolicy);
        policy->enabledProfiles = profiles;
        RuleFirewall firewall(policy);
        EXPECT_EQ(firewall.IsEnabled(), profiles == 7);
    }
    // A fresh policy keeps the record to a single call. All its profiles are on, so no early "off"
    // can cut the sequence short.
    Strong<FakePolicy> policy(new FakePolicy);
    RuleFirewall(policy).IsEnabled();
    EXPECT_EQ(policy->asked,
              (std::vector<IFirewallPolicy::Profile>{IFirewallPolicy::kPublic, IFirewallPolicy::kPrivate,
                                                     IFirewallPolicy::kDomain}));
}

TEST(FirewallTest, AddedRuleLetsTheLauncherInEverywhere) {
    Strong<FakePolicy> policy(new FakePolicy);
    RuleFirewall firewall(policy);
    ASSERT_EQ(firewall.Authorize(Data()), FirewallResult::kOk);
    ASSERT_EQ(policy->rules.size(), 1u);
    const FirewallRule& rule = policy->rules[0];
    EXPECT_EQ(rule.name, nstl::wstring(u"Talvor Launcher"));
    EXPECT_EQ(rule.grouping, nstl::wstring(u"Talvor Online"));
    EXPECT_EQ(rule.description, nstl::wstring(u"Allows to receive inbound traffic"));
    EXPECT_EQ(rule.applicationName, nstl::wstring(kProgram));
    EXPECT_EQ(rule.direction, FirewallRule::kInbound);
    EXPECT_EQ(rule.action, FirewallRule::kAllow);
    EXPECT_EQ(rule.protocol, 256);
    EXPECT_EQ(rule.profiles, 7);
    EXPECT_TRUE(rule.enabled);
    bool authorized = false;
    // Closes the circle: the rule just written has to satisfy the launcher's own check at the next
    // start.
    firewall.IsAuthorized(kProgram, authorized);
    EXPECT_TRUE(authorized);
}

TEST(FirewallTest, NoFirewallToManageOnThisSystem) {
    // The result is an empty handle here, so whoever calls this must test it before use.
    EXPECT_FALSE(CreateFirewall());
}

// The first nine fields describe the situation. `authorizeResult` is what `AuthorizeInFirewall`
// returns, and the fields after it are checked against a separate run of `CheckFirewall`.
struct DecisionCase {
    const char* what;
    std::vector<FirewallRule> rules;
    FirewallResult::Code listResult;
    FirewallResult::Code addResult;
    bool admin;
    bool ask;
    int questionAnswer;
    bool uac;
    int explanationAnswer;
    // Expected:
    FirewallResult::Code authorizeResult;
    bool goesOn;
    int questions;
    // Counts rules really added; a failed attempt is accounted for separately in the test.
    int rulesAdded;
    int relaunches;
    int explanations;
};

const FirewallResult::Code kOk = FirewallResult::kOk;
const FirewallResult::Code kFail = FirewallResult::kFail;
const int kYes = FirewallDialogResult::kOk;
const int kNo = FirewallDialogResult::kCancel;
const int kBroken = FirewallDialogResult::kPageFailed;

// The rows fix the order of the steps. An existing rule settles the matter even without admin
// rights, and missing rights are noticed before the question, so no question is counted there. A
// refusal or a broken question page gives `kAbort`, yet the start goes on. Other failures lead to
// an elevated restart when `uac` is false and to the explanation when it is true; after the
// explanation only `kNo` stops the start, while `kBroken` lets it continue.
const DecisionCase kDecisions[] = {
    // what, rules, list, add, admin, ask, question, uac, explanation -> authorize, goes on, questions,
    // added, relaunches, explanations
    {"rule exists", {Rule(kProgram)}, kOk, kOk, false, true, kYes, false, kYes, kOk, true, 0, 0, 0, 0},
    {"rule in another case exists",
     {Rule(u"/Games/Talvor/Bin/LAUNCHER")},
     kOk,
     kOk,
     true,
     true,
     kYes,
     false,
     kYes,
     kOk,
     true,
     0,
     0,
     0,
     0},
    {"player agrees", {}, kOk, kOk, true, true, kYes, false, kYes, kOk, true, 1, 1, 0, 0},
    {"player declines", {}, kOk, kOk, true, true, kNo, false, kYes, FirewallResult::kAbort, true, 1, 0, 0, 0},
    {"page fails the handshake: no consent",
     {},
     kOk,
     kOk,
     true,
     true,
     kBroken,
     false,
     kYes,
     FirewallResult::kAbort,
     true,
     1,
     0,
     0,
     0},
    {"no question asked", {}, kOk, kOk, true, false, kNo, false, kYes, kOk, true, 0, 1, 0, 0},
    {"disabled rule: a new one is added",
     {Rule(kProgram, false)},
     kOk,
     kOk,
     true,
     true,
     kYes,
     false,
     kYes,
     kOk,
     true,
     1,
     1,
     0,
     0},
    {"outbound rule: a new one is added",
     {Rule(kProgram, true, FirewallRule::kOutbound)},
     kOk,
     kOk,
     true,
     true,
     kYes,
     false,
     kYes,
     kOk,
     true,
     1,
     1,
     0,
     0},
    {"blocking rule is no authorisation",
     {Rule(kProgram, true, FirewallRule::kInbound, FirewallRule::kBlock)},
     kOk,
     kOk,
     true,
     true,
     kYes,
     false,
     kYes,
     kOk,
     true,
     1,
     1,
     0,
     0},
    {"no rights: elevated restart",
     {},
     kOk,
     kOk,
     false,
     true,
     kYes,
     false,
     kYes,
     FirewallResult::kAccessCheckFailed,
     false,
     0,
     0,
     1,
     0},
    {"no rights when elevated: explanation accepted",
     {},
     kOk,
     kOk,
     false,
     true,
     kYes,
     true,
     kYes,
     FirewallResult::kAccessCheckFailed,
     true,
     0,
     0,
     0,
     1},
    {"no rights when elevated: explanation closed",
     {},
     kOk,
     kOk,
     false,
     true,
     kYes,
     true,
     kNo,
     FirewallResult::kAccessCheckFailed,
     false,
     0,
     0,
     0,
     1},
    {"no rights when elevated: explanation page broken",
     {},
     kOk,
     kOk,
     false,
     true,
     kYes,
     true,
     kBroken,
     FirewallResult::kAccessCheckFailed,
     true,
     0,
     0,
     0,
     1},
    {"rules cannot be read", {}, kFail, kOk, true, true, kYes, false, kYes, kFail, false, 0, 0, 1, 0},
    {"rule cannot be added", {}, kOk, kFail, true, true, kYes, true, kYes, kFail, true, 1, 0, 0, 1},
};

class FirewallDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(FirewallDecisionTest, AuthorizeAndCheck) {
    const DecisionCase& c = GetParam();
    // Host and policy come in by reference so that their counters can be read after the run.
    auto run = [&](bool check, FakeHost& host, FakePolicy& policy) {
        policy.rules = c.rules;
        policy.listResult = c.listResult;
        policy.addResult = c.addResult;
        host.admin = c.admin;
        host.ask = c.ask;
        host.questionAnswer = c.questionAnswer;
        host.explanationAnswer = c.explanationAnswer;
        // A second `Strong` is made from the raw address of an object the caller already holds in
        // one, which works only because the count lives in the object. The policy must therefore
        // be created with `new` and held by the caller.
        RuleFirewall firewall{Strong<IFirewallPolicy>(&policy)};
        if (check) {
            // The `true` is the rip switch, which a restart has to pass on. Both returns are cast
            // to int because a lambda's return statements must agree on one type.
            return int(CheckFirewall(firewall, Data(), c.uac, true, host));
        }
        return int(AuthorizeInFirewall(firewall, Data(), host));
    };
    {
        // The first run has its own host and policy, so its questions and added rules do not enter
        // the counts checked below.
        FakeHost host;
        Strong<FakePolicy> policy(new FakePolicy);
        EXPECT_EQ(run(false, host, *policy), c.authorizeResult);
    }
    FakeHost host;
    Strong<FakePolicy> policy(new FakePolicy);
    EXPECT_EQ(run(true, host, *policy) != 0, c.goesOn);
    EXPECT_EQ(host.questions, c.questions);
    // `added` includes failed attempts, and in this table one follows each question when adding
    // fails. For "rule cannot be added" that makes 0 + 1 = 1 attempt.
    EXPECT_EQ(policy->added, c.rulesAdded + (c.addResult != kOk ? c.questions : 0));
    EXPECT_EQ(int(host.relaunches.size()), c.relaunches);
    for (bool rip : host.relaunches) {
        EXPECT_TRUE(rip) << "the restart keeps the rip switch";
    }
    EXPECT_EQ(host.explanations, c.explanations);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirewallDecisionTest, ::testing::ValuesIn(kDecisions),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                             // gtest names may hold only letters, digits and underscores, so "rule
                             // exists" becomes "rule_exists". Names must also be unique: two
                             // titles that differ only in punctuation would clash.
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 // The cast is needed because `isalnum` is undefined for negative
                                 // values, which a plain char can have.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

} // namespace
