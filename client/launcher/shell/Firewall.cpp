/*
 * Decides whether the launcher may go on starting, given the firewall's rules for its program.
 * CheckFirewall calls AuthorizeInFirewall, which queries the firewall, adds a rule if allowed and
 * returns a code; CheckFirewall turns that code into a go-ahead, an elevated relaunch or an
 * explanation. RuleFirewall answers these calls from the rule list of a policy object.
 */
#include "launcher/shell/Firewall.h"

#include "basic/StrProc.h"

namespace {

bool EqualIgnoringCase(const nstl::wstring& a, const nstl::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (StrProc::ToLowerW(a[i]) != StrProc::ToLowerW(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// All four conditions must hold; the path is compared whole, ignoring only letter case.
bool RuleAuthorizes(const FirewallRule& rule, const nstl::wstring& programPath) {
    return rule.enabled && rule.direction == FirewallRule::kInbound && rule.action == FirewallRule::kAllow &&
           EqualIgnoringCase(rule.applicationName, programPath);
}

FirewallResult::Code RuleFirewall::IsAuthorized(const nstl::wstring& programPath, bool& authorized) {
    // Cleared first, so a failed listing leaves it false and the caller has to look at the code.
    authorized = false;
    std::vector<FirewallRule> rules;
    const FirewallResult::Code code = policy->ListRules(rules);
    if (!FirewallResult::Succeeded(code)) {
        return code;
    }
    for (const FirewallRule& rule : rules) {
        if (RuleAuthorizes(rule, programPath)) {
            authorized = true;
            break;
        }
    }
    return FirewallResult::kOk;
}

// True only when all three profiles are on; a profile that cannot be read counts as off.
bool RuleFirewall::IsEnabled() {
    for (const auto profile :
         {IFirewallPolicy::kPublic, IFirewallPolicy::kPrivate, IFirewallPolicy::kDomain}) {
        bool enabled = false;
        if (!FirewallResult::Succeeded(policy->IsProfileEnabled(profile, enabled)) || !enabled) {
            return false;
        }
    }
    return true;
}

FirewallResult::Code RuleFirewall::Authorize(const FirewallRuleData& data) {
    FirewallRule rule;
    rule.name = data.ruleName;
    rule.grouping = data.ruleGroup;
    rule.description = data.ruleDescription;
    rule.applicationName = data.exePath;
    rule.direction = FirewallRule::kInbound;
    rule.action = FirewallRule::kAllow;
    rule.protocol = FirewallRule::kAnyProtocol;
    rule.profiles = FirewallRule::kAllProfiles;
    rule.enabled = true;
    return policy->AddRule(rule);
}

// Gives a null pointer, so a caller must test it before passing a reference to the functions
// below.
Strong<IFirewall> CreateFirewall() {
    return nullptr;
}

FirewallResult::Code AuthorizeInFirewall(IFirewall& firewall, const FirewallRuleData& rule,
                                         IFirewallHost& host) {
    bool authorized = false;
    const FirewallResult::Code code = firewall.IsAuthorized(rule.exePath, authorized);
    // A failed query and an existing rule both end here, and the code tells them apart. Neither
    // needs admin rights or a question.
    if (!FirewallResult::Succeeded(code) || authorized) {
        return code;
    }
    // Checked before the question, so a player who lacks the rights is not asked about a rule that
    // could not be added.
    if (!host.IsUserAnAdmin()) {
        return FirewallResult::kAccessCheckFailed;
    }
    if (!host.AskBeforeAdding()) {
        return firewall.Authorize(rule);
    }
    // Only the player's own agreement adds the rule: a page that failed to run asked nothing.
    if (host.RunQuestionDialog() == FirewallDialogResult::kOk) {
        return firewall.Authorize(rule);
    }
    return FirewallResult::kAbort;
}

bool CheckFirewall(IFirewall& firewall, const FirewallRuleData& rule, bool uac, bool rip,
                   IFirewallHost& host) {
    const FirewallResult::Code code = AuthorizeInFirewall(firewall, rule, host);
    // A refusal (kAbort) does not hold up the start; only real failures go further.
    if (code == FirewallResult::kAbort || FirewallResult::Succeeded(code)) {
        return true;
    }
    // Without uac the work passes to an elevated launcher and false stops this start. With uac
    // set, the failure is explained instead of relaunching again.
    if (!uac) {
        host.RelaunchElevated(rip);
        return false;
    }
    // The explanation asks nothing, so a page that failed to run lets the start go on as its OK does.
    const int answer = host.RunExplanationDialog();
    return answer == FirewallDialogResult::kOk || answer == FirewallDialogResult::kPageFailed;
}
