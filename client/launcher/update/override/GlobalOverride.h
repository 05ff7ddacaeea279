#pragma once

// The publisher's settings override, "GlobalCFG.xdb": rules that set the launcher's settings for every
// player ("hard_settings", at every start), once per new file ("settings"), once per new rule
// ("soft_settings"), or for a share of players drawn at random ("max_percent").

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>
#include <random>

class IXmlSaver;

namespace GOverride {

struct OverrideValue {
    int max_percent = 100;
    nstl::wstring value;
    void Serialize(IXmlSaver* saver);
};

struct OverrideRule {
    enum Type { kNone = 0, kNumber = 1, kText = 2 };
    nstl::string name;
    int type = kNone;
    nstl::vector<OverrideValue> values;
    void Serialize(IXmlSaver* saver);
};

class IGlobalOverride : public RefCounter {
public:
    // True when any rule was applied (an empty file counts as applied).
    virtual bool Apply() = 0;
};

class GlobalOverride final : public IGlobalOverride {
public:
    // The received file; `seed` starts the generator of the draw.
    GlobalOverride(const char* data, std::size_t size, std::uint32_t seed);

    bool Apply() override;

    // The draw of the last Apply, 0 to 100.
    int GetDraw() const { return draw; }
    std::uint32_t GetChecksum() const { return checksum; }
    const nstl::wstring& GetVersion() const { return version; }
    const nstl::vector<OverrideRule>& GetSettings() const { return settings; }
    const nstl::vector<OverrideRule>& GetHardSettings() const { return hard_settings; }
    const nstl::vector<OverrideRule>& GetSoftSettings() const { return soft_settings; }

    bool ApplyRule(const OverrideRule& rule);
    void ApplySoftRules();
    // The rule's id: Adler-32 of "name:" and "value:max_percent:" per value.
    static std::uint32_t IsNewSoftRule(const OverrideRule& rule);

private:
    void Serialize(IXmlSaver* saver);
    // Hands "name = value" lines for a setting nobody defines to the player's store.
    void DefineSetting(const OverrideRule& rule);

    std::mt19937 random;
    nstl::wstring version;
    nstl::vector<OverrideRule> settings;
    nstl::vector<OverrideRule> hard_settings;
    nstl::vector<OverrideRule> soft_settings;
    nstl::vector<std::uint32_t> softIds;
    std::uint32_t checksum = 0;
    int draw = 0;
};

// The parsed file; null when the bytes cannot be held.
Strong<GlobalOverride> LoadGlobalOverride(const char* data, std::size_t size, std::uint32_t seed);

// The date up to which the portal offer is skipped: "sys_pz_skip_date" + "sys_pz_interval" days, in
// seconds, held to the range of a 32-bit integer.
int SkipDateWithInterval(int skipDate, int intervalDays);

// Whether a setting nobody defines may be created by the override: its name is a plain identifier
// (letters, digits, "_"), neither a command nor an alias, and no value holds a line break or a NUL.
bool MayDefineSetting(const OverrideRule& rule);

} // namespace GOverride
