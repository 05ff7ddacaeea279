/*
 * Looks up one value by scanning the file from the top and returning at the first match; nothing
 * is cached, so each call reads the file again. Every line is trimmed, then taken as a comment, a
 * section header or a key line, with a flag remembering whether the latest header named the wanted
 * section. The views point into the current line's buffer, so the result is copied out before
 * returning.
 */
#include "platform/IniFile.h"

#include <fstream>

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
    const std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view Unquote(std::string_view value) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::string ReadIniString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view fallback) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::string(fallback);
    bool inSection = false;
    bool firstLine = true;
    for (std::string raw; std::getline(in, raw);) {
        std::string_view line = raw;
        if (firstLine && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        firstLine = false;
        line = Trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' also ends the current section, because the flag is then set to
            // false.
            inSection =
                close != std::string_view::npos && EqualNoCase(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
        if (EqualNoCase(Trim(line.substr(0, equals)), key))
            return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
    return std::string(fallback);
}

} // namespace platform
