#pragma once

// The launcher's torrent downloads need inbound connections, so at start-up, when the machine's
// firewall is on, the launcher makes sure an inbound rule lets its own program through: it asks the
// player first (the firewall page), adds the rule with administrator rights, restarts itself elevated
// without them, and explains the failure when even the elevated launcher cannot add it.
//
// The firewall is reached through `IFirewall`. A rule-based firewall sits on `IFirewallPolicy` (its
// profiles and rules). This system offers no per-program firewall rules, so `CreateFirewall` gives no
// firewall and the check is skipped; the decisions are exercised against a policy held in memory.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"

#include <cstdint>
#include <vector>

// Result codes of the firewall calls, in the values the rest of the launcher compares against.
namespace FirewallResult {
using Code = std::int32_t;
inline constexpr Code kOk = 0;
inline constexpr Code kAbort = std::int32_t(0x80004004u);             // the player declined
inline constexpr Code kFail = std::int32_t(0x80004005u);              // the firewall refused
inline constexpr Code kAccessCheckFailed = std::int32_t(0x8001012Au); // no administrator rights
inline bool Succeeded(Code code) {
    return code >= 0;
}
} // namespace FirewallResult

// What a rule for the launcher holds: the program and the texts the player sees in the firewall.
struct FirewallRuleData {
    nstl::wstring exePath;
    nstl::wstring ruleName;
    nstl::wstring ruleGroup;
    nstl::wstring ruleDescription;
};

class IFirewall : public RefCounter {
public:
    ~IFirewall() override = default;
    // Whether an inbound rule lets `programPath` through.
    virtual FirewallResult::Code IsAuthorized(const nstl::wstring& programPath, bool& authorized) = 0;
    virtual bool IsEnabled() = 0;
    virtual FirewallResult::Code Authorize(const FirewallRuleData& rule) = 0;
};

// One rule as a rule-based firewall keeps it.
struct FirewallRule {
    enum Direction { kInbound = 1, kOutbound = 2 };
    enum Action { kBlock = 0, kAllow = 1 };
    static constexpr int kAnyProtocol = 256;
    static constexpr int kAllProfiles = 7;

    nstl::wstring name;
    nstl::wstring grouping;
    nstl::wstring description;
    nstl::wstring applicationName;
    int direction = kInbound;
    int action = kAllow;
    int protocol = kAnyProtocol;
    int profiles = kAllProfiles;
    bool enabled = true;
};

// True when the rule lets `programPath` in: enabled, inbound, allowing, for that program (the letter
// case of the path does not matter). A blocking rule never authorises.
bool RuleAuthorizes(const FirewallRule& rule, const nstl::wstring& programPath);

// The profiles and rules of a rule-based firewall.
class IFirewallPolicy : public RefCounter {
public:
    enum Profile { kDomain = 1, kPrivate = 2, kPublic = 4 };
    ~IFirewallPolicy() override = default;
    virtual FirewallResult::Code IsProfileEnabled(Profile profile, bool& enabled) = 0;
    virtual FirewallResult::Code ListRules(std::vector<FirewallRule>& rules) = 0;
    virtual FirewallResult::Code AddRule(const FirewallRule& rule) = 0;
};

class RuleFirewall final : public IFirewall {
public:
    explicit RuleFirewall(Strong<IFirewallPolicy> policy) : policy(std::move(policy)) {}

    // Any rule that authorises the program counts.
    FirewallResult::Code IsAuthorized(const nstl::wstring& programPath, bool& authorized) override;
    // On only when the public, the private and the domain profile are all on.
    bool IsEnabled() override;
    // Adds an enabled inbound rule that allows every protocol in every profile.
    FirewallResult::Code Authorize(const FirewallRuleData& rule) override;

private:
    Strong<IFirewallPolicy> policy;
};

// The machine's firewall; null when there is none the launcher can manage.
Strong<IFirewall> CreateFirewall();

// Dialog results of the firewall pages.
namespace FirewallDialogResult {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
// The page never confirmed that it runs, so the player saw no question.
inline constexpr int kPageFailed = 3;
} // namespace FirewallDialogResult

// What the firewall decisions need besides the firewall: rights, the pages and the elevated restart.
class IFirewallHost {
public:
    virtual ~IFirewallHost() = default;
    virtual bool IsUserAnAdmin() = 0;
    // Whether the player is asked before the rule is added.
    virtual bool AskBeforeAdding() = 0;
    // The question page ("Firewall.htm") and the explanation page ("FirewallPost.htm").
    virtual int RunQuestionDialog() = 0;
    virtual int RunExplanationDialog() = 0;
    virtual void RelaunchElevated(bool rip) = 0;
};

// Makes sure the rule exists: kOk when it already did or was added, kAbort when the player declined,
// kAccessCheckFailed without administrator rights, otherwise the firewall's failure.
FirewallResult::Code AuthorizeInFirewall(IFirewall& firewall, const FirewallRuleData& rule,
                                         IFirewallHost& host);

// The start-up's firewall check; true when the start goes on.
bool CheckFirewall(IFirewall& firewall, const FirewallRuleData& rule, bool uac, bool rip,
                   IFirewallHost& host);
