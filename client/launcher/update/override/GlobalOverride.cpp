/*
 * Parses the override file in the constructor and turns its rules into settings in Apply. Apply
 * handles the hard rules, makes the draw, handles the per-file rules if the file's checksum
 * differs from the stored one, then the soft rules whose ids are not stored yet, and saves the
 * player's store last. Two settings, the file hash and the list of soft ids, carry this memory
 * from one start to the next. A setting that is not defined yet is created through configuration
 * text instead of a direct set.
 */
#include "launcher/update/override/GlobalOverride.h"

#include "basic/GlobalRegistrator.h"
#include "basic/StorageLoader.h"
#include "basic/StrProc.h"
#include "io/MemoryStream.h"
#include "io/XmlSaver.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "nstl/Report.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace GOverride {

namespace {

constexpr char kFileHashSetting[] = "override_hash_addler";
constexpr char kSoftHashSetting[] = "soft_hash_addler";

std::uint32_t Adler32(const void* data, std::size_t size) {
    // With a null buffer zlib returns the starting value 1, so empty input has checksum 1, not 0.
    uLong sum = adler32(0L, Z_NULL, 0);
    const Bytef* at = static_cast<const Bytef*>(data);
    // zlib takes lengths of 32 bits at a time.
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        sum = adler32(sum, at, piece);
        at += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(sum);
}

// The list's "Item" children in order; a missing list stays empty.
template <class Item>
void ReadList(IXmlSaver* saver, const char* name, nstl::vector<Item>& items) {
    items.clear();
    if (!saver->StartChunk(name, 0))
        return;
    const int count = saver->CountChildren();
    // Children are numbered from 1. One that does not open is skipped and the rest are still read.
    for (int i = 1; i <= count; ++i) {
        if (!saver->StartChunk("Item", i))
            continue;
        Item item;
        item.Serialize(saver);
        items.push_back(item);
        saver->FinishChunk();
    }
    saver->FinishChunk();
}

bool IsIdentifier(const nstl::string& name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

bool IsOneLine(const nstl::wstring& text) {
    for (const char16_t c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

// Reads the form ApplySoftRules writes, such as "12;7;". An empty piece, as after the last
// separator, is no id; without the test it would be read as id 0.
nstl::vector<std::uint32_t> ParseIds(const nstl::wstring& text) {
    nstl::vector<std::uint32_t> ids;
    nstl::vector<nstl::string> pieces;
    StrProc::Split(StrProc::ToAnsi(text), ";", pieces);
    for (const nstl::string& piece : pieces) {
        if (piece.empty())
            continue;
        ids.push_back(static_cast<std::uint32_t>(std::strtoul(piece.c_str(), nullptr, 10)));
    }
    return ids;
}

} // namespace

void OverrideValue::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "max_percent", max_percent);
    XmlExchange(saver, "value", value);
}

void OverrideRule::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "name", name);
    XmlExchange(saver, "type", type);
    ReadList(saver, "values", values);
}

GlobalOverride::GlobalOverride(const char* data, std::size_t size, std::uint32_t seed) : random(seed) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (size > 0)
        stream->Write(data, size);
    stream->Seek(0);
    if (!stream->IsFailed()) {
        // Taken over the raw bytes, so a change in spacing alone also makes the file a new one.
        checksum = Adler32(data, size);
        if (ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverRead))
            Serialize(saver.Get());
    }
    // Read once here; ApplySoftRules compares with this list and not with the setting it rewrites.
    softIds = ParseIds(GetGlobalVarValue(kSoftHashSetting).text);
}

void GlobalOverride::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "version", version);
    // Another layout of the file would set settings by rules this launcher reads differently.
    if (version != LoadResString(StringId::kAcceptedOverrideVersion))
        return;
    ReadList(saver, "settings", settings);
    ReadList(saver, "hard_settings", hard_settings);
    ReadList(saver, "soft_settings", soft_settings);
}

bool GlobalOverride::Apply() {
    // A file without rules, or one whose version Serialize turned away, ends here: no draw, no
    // save, and the stored hashes stay as they were.
    if (settings.empty() && hard_settings.empty() && soft_settings.empty())
        return true;
    // In the loops below ApplyRule stands left of the "||"; the other way round, the first applied
    // rule would keep the later ones from running.
    bool applied = false;
    // Hard rules come before the draw: with the draw still 0 they take their first value that any
    // player gets.
    for (const OverrideRule& rule : hard_settings)
        applied = ApplyRule(rule) || applied;
    // One draw serves all per-file and soft rules of this run, so rules with equal limits treat
    // the player alike.
    draw = std::uniform_int_distribution<int>(0, 100)(random);
    // The setting is compared as a signed int, so the checksum is brought to the same form:
    // 4000000000 becomes -294967296.
    const int fileHash = static_cast<std::int32_t>(checksum);
    if (fileHash != GetGlobalVarValue(kFileHashSetting).AsInt()) {
        // Once the hash is stored, the same file no longer runs these rules, and a value the
        // player changes afterwards is kept until the file changes.
        SetGlobalVarValue(kFileHashSetting, Global::Value(fileHash));
        for (const OverrideRule& rule : settings)
            applied = ApplyRule(rule) || applied;
    }
    ApplySoftRules();
    applied = applied || !soft_settings.empty();
    GetUserConfigStorage().Save();
    return applied;
}

// True means the rule was handled, not that a setting changed: a setting of another kind, or a
// draw above every limit, leaves the value alone and still gives true.
bool GlobalOverride::ApplyRule(const OverrideRule& rule) {
    GlobalRegistrator& registry = GlobalRegistrator::Instance();
    if (!registry.IsVarDefined(rule.name)) {
        DefineSetting(rule);
        return true;
    }
    const Global::Value current = GetGlobalVarValue(rule.name);
    if (current.kind != rule.type)
        return true;
    for (const OverrideValue& value : rule.values) {
        // The first value whose limit reaches the draw wins, so order matters. With limits 30, 60
        // and 100, a draw of 45 skips the first and takes the second; with 100 listed first, the
        // others would never be reached.
        if (draw > value.max_percent)
            continue;
        if (rule.type == OverrideRule::kNumber) {
            // As "%lf" reads it: the leading number, 0 when there is none.
            const nstl::string text = StrProc::ToAnsi(value.value);
            SetGlobalVarValue(rule.name, Global::Value(std::strtod(text.c_str(), nullptr)));
        } else {
            SetGlobalVarValue(rule.name, Global::Value(value.value));
        }
        break;
    }
    return true;
}

void GlobalOverride::DefineSetting(const OverrideRule& rule) {
    // The lines go through the configuration interpreter, which also runs commands: a name or value
    // that could make a line of another meaning, or more than one line, is refused.
    if (!MayDefineSetting(rule)) {
        nstl::Report("GlobalOverride.cpp", __LINE__, "override rule for an unusable setting name refused");
        return;
    }
    nstl::string lines;
    for (const OverrideValue& value : rule.values) {
        lines += rule.name;
        lines += " = ";
        lines += StrProc::ToAnsi(value.value);
        lines += "\n";
    }
    if (!lines.empty())
        GetUserConfigStorage().LoadMemory(lines.data(), lines.size());
}

// Despite its name this tests nothing; it computes the id. Rule "fps" with value 60 up to 50 and
// value 30 up to 100 gives the text "fps:60:50:30:100:". A changed value, limit or order makes a
// new id, while a change of type alone does not.
std::uint32_t GlobalOverride::IsNewSoftRule(const OverrideRule& rule) {
    nstl::string text = rule.name;
    text += ":";
    for (const OverrideValue& value : rule.values) {
        char percent[16];
        std::snprintf(percent, sizeof(percent), ":%d:", value.max_percent);
        text += StrProc::ToAnsi(value.value);
        text += percent;
    }
    return Adler32(text.data(), text.size());
}

// The stored list is rebuilt from the rules of this file alone, so a rule that is dropped and
// later returns counts as new and is applied again.
void GlobalOverride::ApplySoftRules() {
    nstl::string ids;
    for (const OverrideRule& rule : soft_settings) {
        const std::uint32_t id = IsNewSoftRule(rule);
        if (std::find(softIds.begin(), softIds.end(), id) == softIds.end())
            ApplyRule(rule);
        char text[16];
        std::snprintf(text, sizeof(text), "%u;", static_cast<unsigned>(id));
        ids += text;
    }
    SetGlobalVarValue(kSoftHashSetting, Global::Value(StrProc::ToWide(ids)));
}

Strong<GlobalOverride> LoadGlobalOverride(const char* data, std::size_t size, std::uint32_t seed) {
    return Strong<GlobalOverride>(new GlobalOverride(data, size, seed));
}

int SkipDateWithInterval(int skipDate, int intervalDays) {
    // Computed in 64 bits because the product alone can pass the int range: 30000 days are
    // 2592000000 seconds, which the clamp then holds at 2147483647.
    const long long date = static_cast<long long>(skipDate) + static_cast<long long>(intervalDays) * 86400LL;
    return static_cast<int>(std::clamp<long long>(date, INT_MIN, INT_MAX));
}

bool MayDefineSetting(const OverrideRule& rule) {
    if (!IsIdentifier(rule.name))
        return false;
    GlobalRegistrator& registry = GlobalRegistrator::Instance();
    if (registry.IsCommand(rule.name) || registry.IsAlias(rule.name))
        return false;
    // One unusable value refuses the whole rule, not just its own line.
    for (const OverrideValue& value : rule.values) {
        if (!IsOneLine(value.value))
            return false;
    }
    return true;
}

} // namespace GOverride
