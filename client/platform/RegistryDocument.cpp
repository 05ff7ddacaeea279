/*
 * Turns the text of a hive into sections of lines and back, and answers lookups and edits on that
 * form in memory. Parse sorts each line into the preamble, a section header, a value or a line
 * kept raw, and Format writes them out in the same order. Key paths go through KeyParts and are
 * joined again before they are compared, so different spellings of one path reach the same
 * section. Keys form a flat list: parents and children are found by comparing name prefixes. The
 * editing methods report whether anything changed, which lets a caller skip a needless write.
 */
#include "platform/RegistryDocument.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Folds ASCII letters alone and ignores the locale, so the bytes of UTF-8 text pass through
// unchanged and a folded name keeps its length.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), Lower);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
// count as control characters.
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// Strips a CR at the end but not at the start, so lines ending in CR LF read like those ending in
// LF.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The test for an empty result finds the first part only because KeyParts leaves out empty parts.
std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty())
            joined.push_back('\\');
        joined += part;
    }
    return joined;
}

std::optional<std::string> NormalKey(std::string_view key) {
    auto parts = RegistryDocument::KeyParts(key);
    if (!parts)
        return std::nullopt;
    return Joined(*parts);
}

// The counterpart of ReadQuoted: every escape written here must be understood there. Line breaks
// have to be escaped because the format holds one value per line.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (IsControl(c)) {
                // Room for the backslash, the x, two hex digits and the closing null: byte 0x01
                // becomes \x01.
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
                quoted += escape;
            } else {
                quoted.push_back(c);
            }
        }
    }
    quoted.push_back('"');
    return quoted;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at the start of `text`; leaves `text` after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string result;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            result.push_back(text[i]);
            continue;
        }
        // Steps onto the character after the backslash; a text that ends there has no complete
        // escape and is refused.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            result.push_back('\\');
            break;
        case '"':
            result.push_back('"');
            break;
        case 'n':
            result.push_back('\n');
            break;
        case 'r':
            result.push_back('\r');
            break;
        case 't':
            result.push_back('\t');
            break;
        case 'x': {
            // Both digits must lie inside the text before they are read. For \x1f the result is 1
            // * 16 + 15 = 31.
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
                return std::nullopt;
            result.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            // Stops on the second digit, as the loop's own step moves past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // The loop ran out of text without meeting a closing quote.
    if (i >= text.size())
        return std::nullopt;
    text.remove_prefix(i + 1);
    return result;
}

// Accepts a quoted string or a dword and nothing after it but blanks. A partly readable value
// gives none, so that Parse keeps the line raw instead of storing half of it.
std::optional<RegistryValue> ReadValue(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '"') {
        auto quoted = ReadQuoted(text);
        if (!quoted || !Trimmed(text).empty())
            return std::nullopt;
        return RegistryValue::String(std::move(*quoted));
    }
    constexpr std::string_view dword = "dword:";
    // One to eight hex digits must follow the prefix, which is matched in either letter case.
    // Eight digits fill 32 bits exactly, so the sum below cannot overflow: "dword:64" gives 6 * 16
    // + 4 = 100.
    if (text.size() <= dword.size() || text.size() > dword.size() + 8 ||
        !SameName(text.substr(0, dword.size()), dword))
        return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : text.substr(dword.size())) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return RegistryValue::Dword(number);
}

} // namespace

std::optional<std::vector<std::string>> RegistryDocument::KeyParts(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The start may equal the size, which gives one last empty part after a trailing '\'. For "A\"
    // the parts are "A" and "", the second is dropped, and the start becomes 3 and ends the loop.
    while (start <= key.size()) {
        const auto end = std::min(key.find('\\', start), key.size());
        const auto part = key.substr(start, end - start);
        if (std::any_of(part.begin(), part.end(), [](char c) { return IsControl(c) || c == ']'; }))
            return std::nullopt;
        if (!part.empty())
            parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

RegistryDocument RegistryDocument::Parse(std::string_view text, std::vector<unsigned>* badLines) {
    RegistryDocument document;
    Section* current = nullptr;
    unsigned number = 0;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view raw = text.substr(0, end);
        // The last line may lack a line break; the limit then keeps the cut within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Counts from 1 and includes blank lines, so reported numbers match what an editor shows.
        ++number;
        const std::string_view line = Trimmed(raw);
        if (line.empty())
            continue;
        // Lines are written back with LF alone: a CR left at the end would be taken for the line end
        // when the file is read again, so a rewrite would lose one each time.
        std::string kept(raw);
        while (!kept.empty() && kept.back() == '\r')
            kept.pop_back();

        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            const auto name = line.substr(1, line.size() - 2);
            const auto normal = NormalKey(name);
            // A header that repeats an earlier key continues that section, so lookups, which stop
            // at the first match, see the values of both. A name that KeyParts refuses gets a
            // section of its own under the text as read, which keeps its lines in place.
            current = normal ? document.FindSection(*normal) : nullptr;
            if (!current) {
                document.sections_.push_back({normal ? *normal : std::string(name), {}});
                // Adding a section may move the others in memory, so the pointer is taken anew
                // after the insertion.
                current = &document.sections_.back();
            }
            continue;
        }
        const bool comment = line.front() == ';' || line.front() == '#';
        // Before the first header there is no key to hold a value, so even a well-formed value
        // line is kept as text and reported.
        if (!current) {
            document.preamble_.push_back(kept);
            if (!comment && badLines)
                badLines->push_back(number);
            continue;
        }
        auto& lines = current->lines;
        if (comment) {
            lines.push_back({std::nullopt, {}, kept});
            continue;
        }

        std::optional<std::string> name;
        std::string_view rest = line;
        if (rest.front() == '@') {
            // The '@' stands for the key's unnamed value, stored under an empty name. That differs
            // from no name at all, which marks a raw line.
            name = std::string();
            rest.remove_prefix(1);
        } else {
            name = ReadQuoted(rest);
        }
        rest = Trimmed(rest);
        std::optional<RegistryValue> value;
        if (name && !rest.empty() && rest.front() == '=')
            value = ReadValue(rest.substr(1));
        if (!value) {
            lines.push_back({std::nullopt, {}, kept});
            if (badLines)
                badLines->push_back(number);
            continue;
        }
        // For a name given twice the later value wins, but it stays at the first one's place and
        // under its spelling.
        auto existing = std::find_if(lines.begin(), lines.end(),
                                     [&](const Line& l) { return l.name && SameName(*l.name, *name); });
        if (existing != lines.end())
            existing->value = std::move(*value);
        else
            lines.push_back({std::move(name), std::move(*value), {}});
    }
    return document;
}

std::string RegistryDocument::Format() const {
    std::string text;
    // Once written, this line is read back into the preamble, so the next rewrite does not add it
    // again.
    if (preamble_.empty())
        text += "; Registry keys of the launcher and its companions\n";
    for (const auto& line : preamble_)
        text += line + "\n";
    for (const auto& section : sections_) {
        // Parse drops blank lines, and this puts one before each section again.
        text += "\n[" + section.name + "]\n";
        for (const auto& line : section.lines) {
            if (!line.name) {
                text += line.raw + "\n";
                continue;
            }
            text += line.name->empty() ? std::string("@") : Quoted(*line.name);
            if (line.value.type == RegistryValue::Type::Dword) {
                char number[16];
                // Eight digits with leading zeros: 100 is written as 00000064.
                std::snprintf(number, sizeof number, "%08x", line.value.number);
                text += std::string("=dword:") + number + "\n";
            } else {
                text += "=" + Quoted(line.value.text) + "\n";
            }
        }
    }
    return text;
}

RegistryDocument::Section* RegistryDocument::FindSection(std::string_view key) {
    // Casting const away is allowed because this overload runs on a document that is not const.
    // The pointer holds until a section is added or removed.
    return const_cast<Section*>(static_cast<const RegistryDocument*>(this)->FindSection(key));
}

const RegistryDocument::Section* RegistryDocument::FindSection(std::string_view key) const {
    const auto normal = NormalKey(key);
    if (!normal)
        return nullptr;
    const auto found = std::find_if(sections_.begin(), sections_.end(),
                                    [&](const Section& s) { return SameName(s.name, *normal); });
    return found == sections_.end() ? nullptr : &*found;
}

bool RegistryDocument::KeyExists(std::string_view key) const {
    const auto normal = NormalKey(key);
    if (!normal)
        return false;
    // The trailing '\' keeps the match to whole parts: Software\Kor must not count as a parent of
    // Software\Korvel.
    const std::string prefix = Folded(*normal) + "\\";
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
        const std::string name = Folded(s.name);
        return name == Folded(*normal) || name.starts_with(prefix);
    });
}

// The result points into the document, so a caller must copy it before the document is changed or
// destroyed.
const RegistryValue* RegistryDocument::Find(std::string_view key, std::string_view name) const {
    const Section* section = FindSection(key);
    if (!section)
        return nullptr;
    for (const auto& line : section->lines)
        if (line.name && SameName(*line.name, name))
            return &line.value;
    return nullptr;
}

std::vector<std::string> RegistryDocument::ValueNames(std::string_view key) const {
    std::vector<std::string> names;
    if (const Section* section = FindSection(key))
        for (const auto& line : section->lines)
            if (line.name)
                names.push_back(*line.name);
    return names;
}

std::vector<std::string> RegistryDocument::SubkeyNames(std::string_view key) const {
    std::vector<std::string> names;
    const auto normal = NormalKey(key);
    if (!normal)
        return names;
    const std::string prefix = Folded(*normal) + "\\";
    for (const auto& section : sections_) {
        if (!Folded(section.name).starts_with(prefix))
            continue;
        // Folding changes no lengths, so the folded prefix can be cut from the original name. For
        // the key Software, the section Software\Korvel\PatchSystem leaves Korvel\PatchSystem and
        // gives the child Korvel.
        const std::string rest = section.name.substr(prefix.size());
        const std::string child = rest.substr(0, rest.find('\\'));
        // Several sections may lie below one child; it is listed once, in the spelling met first.
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return SameName(n, child); }))
            names.push_back(child);
    }
    return names;
}

bool RegistryDocument::CreateKey(std::string_view key) {
    const auto normal = NormalKey(key);
    // A key that exists only through a key below it also counts as present, so no section is added
    // for it.
    if (!normal || KeyExists(*normal))
        return false;
    sections_.push_back({*normal, {}});
    return true;
}

bool RegistryDocument::Set(std::string_view key, std::string_view name, const RegistryValue& value) {
    const auto normal = NormalKey(key);
    if (!normal)
        return false;
    Section* section = FindSection(*normal);
    if (!section) {
        sections_.push_back({*normal, {}});
        section = &sections_.back();
    }
    for (auto& line : section->lines) {
        if (!line.name || !SameName(*line.name, name))
            continue;
        // An equal value is no change; a different type or text is.
        if (line.value == value)
            return false;
        line.value = value;
        return true;
    }
    section->lines.push_back({std::string(name), value, {}});
    return true;
}

bool RegistryDocument::Remove(std::string_view key, std::string_view name) {
    Section* section = FindSection(key);
    if (!section)
        return false;
    // The section stays even when its last value goes, so the key still exists.
    return std::erase_if(section->lines, [&](const Line& l) { return l.name && SameName(*l.name, name); }) >
           0;
}

bool RegistryDocument::RemoveKey(std::string_view key) {
    const auto normal = NormalKey(key);
    if (!normal)
        return false;
    const std::string folded = Folded(*normal);
    // Comments and unread lines inside the removed sections go with them.
    return std::erase_if(sections_, [&](const Section& s) {
               const std::string name = Folded(s.name);
               return name == folded || name.starts_with(folded + "\\");
           }) > 0;
}

} // namespace platform
