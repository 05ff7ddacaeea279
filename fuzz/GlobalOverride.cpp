// The publisher's settings override "GlobalCFG.xdb" as received from the server: every rule of the three
// lists is walked (the launcher only reads this file: there is no writing to compare with), a rule the
// override may turn into a new setting holds only what a configuration line can carry, and then the rules
// are applied as at a start. They reach the program's own settings in memory only: the player's store has
// no file in this process, so it takes no new setting and writes nothing. The two settings through which
// the override remembers what it applied start from their defaults for every input, so that each input is
// judged alone.
#include "launcher/update/override/GlobalOverride.h"

#include "FuzzSupport.h"
#include "basic/GlobalRegistrator.h"
#include "basic/StrProc.h"

#include <string>

namespace {

constexpr char kFileHashSetting[] = "override_hash_addler";
constexpr char kSoftHashSetting[] = "soft_hash_addler";

void Walk(const nstl::vector<GOverride::OverrideRule>& rules, std::size_t size) {
    FUZZ_CHECK(rules.size() <= size);
    for (const GOverride::OverrideRule& rule : rules) {
        FUZZ_CHECK(rule.name.size() <= size && rule.values.size() <= size);
        if (!GOverride::MayDefineSetting(rule))
            continue;
        for (std::size_t i = 0; i < rule.name.size(); ++i) {
            const char c = rule.name[i];
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_');
        }
        for (const GOverride::OverrideValue& value : rule.values) {
            for (std::size_t i = 0; i < value.value.size(); ++i)
                FUZZ_CHECK(value.value[i] != u'\n' && value.value[i] != u'\r' && value.value[i] != 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    SetGlobalVarValue(kFileHashSetting, Global::Value(2147483647));
    SetGlobalVarValue(kSoftHashSetting, Global::Value(u""));
    Strong<GOverride::GlobalOverride> override =
        GOverride::LoadGlobalOverride(reinterpret_cast<const char*>(data), size, 1);
    if (!override)
        return 0;
    Walk(override->GetSettings(), size);
    Walk(override->GetHardSettings(), size);
    Walk(override->GetSoftSettings(), size);

    override->Apply();
    FUZZ_CHECK(override->GetDraw() >= 0 && override->GetDraw() <= 100);
    // Every soft rule is remembered as seen, so that the next start passes over it.
    const auto& soft = override->GetSoftSettings();
    if (soft.empty() && override->GetSettings().empty() && override->GetHardSettings().empty())
        return 0;
    std::string seen;
    for (const GOverride::OverrideRule& rule : soft)
        seen += std::to_string(GOverride::GlobalOverride::IsNewSoftRule(rule)) + ";";
    const nstl::string remembered = StrProc::ToAnsi(GetGlobalVarValue(kSoftHashSetting).text);
    FUZZ_CHECK_SHOW(std::string(remembered.c_str()) == seen, std::string(remembered.c_str()));
    return 0;
}
