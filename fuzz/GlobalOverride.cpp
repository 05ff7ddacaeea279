// The publisher's settings override "GlobalCFG.xdb" as received from the server: every rule of the three
// lists is walked (the launcher only reads this file: there is no writing to compare with), and a rule
// the override may turn into a new setting holds only what a configuration line can carry. The rules are
// not applied: that would change the process's settings from one input to the next.
#include "launcher/update/GlobalOverride.h"

#include "FuzzSupport.h"

namespace {

void Walk(const nstl::vector<GOverride::OverrideRule>& rules, std::size_t size) {
    FUZZ_CHECK(rules.size() <= size);
    for (const GOverride::OverrideRule& rule : rules) {
        FUZZ_CHECK(rule.name.size() <= size && rule.values.size() <= size);
        (void)GOverride::GlobalOverride::IsNewSoftRule(rule);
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
    Strong<GOverride::GlobalOverride> override =
        GOverride::LoadGlobalOverride(reinterpret_cast<const char*>(data), size, 1);
    if (!override)
        return 0;
    Walk(override->GetSettings(), size);
    Walk(override->GetHardSettings(), size);
    Walk(override->GetSoftSettings(), size);
    return 0;
}
