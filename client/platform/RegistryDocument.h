#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegistryValue {
    enum class Type { String, Dword };

    Type type = Type::String;
    std::string text;
    std::uint32_t number = 0;

    static RegistryValue String(std::string text) { return {Type::String, std::move(text), 0}; }
    static RegistryValue Dword(std::uint32_t number) { return {Type::Dword, {}, number}; }
    bool operator==(const RegistryValue&) const = default;
};

// The registry keys of one hive as an INI-style text: a section per key, named by its path with '\'
// between the parts, and one line per value, in the form of the system's registry export files:
//
//   [Software\Korvel\PatchSystem\MainPatchDlg]
//   "hPos"=dword:00000064
//   "DisplayIcon"="C:\\Playhall\\PlayhallKorvel.exe,0"
//
// Key and value names compare without regard to ASCII letter case and keep the case they were first
// written with. Lines that cannot be read are kept as they are, in place, so that a rewrite loses
// nothing of a damaged or hand-edited file.
class RegistryDocument {
public:
    // Splits a key path into its parts ('\' between them, empty parts dropped). None when a part
    // holds a character a section name cannot carry (']', a line break or another control
    // character), or when there are no parts.
    static std::optional<std::vector<std::string>> KeyParts(std::string_view key);

    // Reads a hive's text; the line numbers of lines that were kept unread go to `badLines`.
    static RegistryDocument Parse(std::string_view text, std::vector<unsigned>* badLines = nullptr);
    std::string Format() const;

    // `key` must be a path that KeyParts accepts; operations on other paths find nothing and change
    // nothing. A key exists when it was created or when a key below it exists.
    bool KeyExists(std::string_view key) const;
    const RegistryValue* Find(std::string_view key, std::string_view name) const;
    std::vector<std::string> ValueNames(std::string_view key) const;
    std::vector<std::string> SubkeyNames(std::string_view key) const;

    // Each returns whether the document changed.
    bool CreateKey(std::string_view key);
    bool Set(std::string_view key, std::string_view name, const RegistryValue& value);
    bool Remove(std::string_view key, std::string_view name);
    // Removes the key with every key below it.
    bool RemoveKey(std::string_view key);

private:
    struct Line {
        std::optional<std::string> name; // none: a line kept as read (comment or unreadable)
        RegistryValue value;
        std::string raw;
    };
    struct Section {
        std::string name; // the parts joined with '\', as first written
        std::vector<Line> lines;
    };

    Section* FindSection(std::string_view key);
    const Section* FindSection(std::string_view key) const;

    std::vector<std::string> preamble_;
    std::vector<Section> sections_;
};

} // namespace platform
