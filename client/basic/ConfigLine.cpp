/*
 * Turns one line of configuration text into a parsed record, turns the value part into a typed
 * setting, and turns a setting back into a line. ParseLine decides between comment, assignment and
 * command, then hands the text after the name to Tokenize. Typing is a separate step: TypeValue
 * works on the value text and does not look at the tokens. FormatLine is the way back, with
 * FormatNumber for numbers, and answers an empty line when there is nothing it can save.
 */
#include "basic/ConfigLine.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "nstl/Report.h"

#include <cmath>
#include <cstdint>

namespace Config {

namespace {

bool IsNameEnd(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'=';
}

bool IsBracket(char16_t c) {
    return c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

bool StartsWith(const nstl::wstring& text, const char16_t* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || text.data()[i] != prefix[i])
            return false;
    }
    return true;
}

// Brackets outside quotes stand alone; the rest is split at blanks outside quotes.
void Tokenize(const nstl::wstring& value, nstl::vector<nstl::wstring>* tokens) {
    // The value run(a "x)") gives the pieces run, (, a "x)" and ): the bracket inside the quotes
    // stays in its piece because quoted is set there.
    nstl::vector<nstl::wstring> pieces;
    nstl::wstring piece;
    bool quoted = false;
    for (const char16_t c : value) {
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && IsBracket(c)) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
            pieces.push_back(nstl::wstring(&c, 1));
            continue;
        }
        piece.push_back(c);
    }
    if (!piece.empty())
        pieces.push_back(piece);

    for (const nstl::wstring& p : pieces) {
        // One-character pieces, brackets among them, are tokens as they stand and bypass the
        // splitter; a lone space between two brackets is dropped.
        if (p.size() == 1) {
            if (p.data()[0] != u' ')
                tokens->push_back(p);
            continue;
        }
        StrProc::SplitQuoted(p, u" ", *tokens);
    }
}

} // namespace

bool ParseLine(const nstl::wstring& text, Line* line) {
    *line = Line();
    line->raw = text;
    nstl::wstring trimmed = text;
    StrProc::Trim(trimmed);
    if (trimmed.empty() || StartsWith(trimmed, u";") || StartsWith(trimmed, u"#") ||
        StartsWith(trimmed, u"//")) {
        line->isComment = true;
        return true;
    }

    const char16_t* const begin = trimmed.data();
    const std::size_t length = trimmed.size();
    std::size_t pos = 0;
    while (pos < length && !IsNameEnd(begin[pos]))
        ++pos;
    // A bracket does not end a name, so "run(a) b" has the name "run(a)".
    line->name = nstl::wstring(begin, pos);
    while (pos < length && begin[pos] == u' ')
        ++pos;
    // A name alone is a command with empty value and tokens.
    if (pos == length)
        return true;
    if (begin[pos] == u'=') {
        line->isAssignment = true;
        ++pos;
        while (pos < length && begin[pos] == u' ')
            ++pos;
    }
    line->value = nstl::wstring(begin + pos, length - pos);
    Tokenize(line->value, &line->tokens);
    return true;
}

ValueType TypeValue(const nstl::wstring& text, Global::Value* value) {
    if (text.empty())
        return ValueType::Invalid;
    if (text.data()[0] == u'"') {
        nstl::wstring inner = text.Substr(1);
        // Only the outermost quotes go, so "a"b" gives a"b, which is what lets FormatLine write
        // inner quotes unescaped. A text that is a single quote gives an empty text.
        if (!inner.empty() && inner.back() == u'"')
            inner.pop_back();
        *value = Global::Value(inner);
        return ValueType::Text;
    }
    if (text.Equal(u"false") || text.Equal(u"true")) {
        *value = Global::Value(text.Equal(u"true"));
        return ValueType::Boolean;
    }
    bool parsed = false;
    const double number = StrProc::ParseDouble(text, &parsed);
    if (!parsed)
        return ValueType::Invalid;
    *value = Global::Value(number);
    return ValueType::Number;
}

nstl::wstring FormatNumber(double number) {
    // 2^63: the first value that no longer fits in a signed 64-bit integer.
    constexpr double kInt64End = 9223372036854775808.0;
    // The range test must come before the cast, since converting a double outside the 64-bit range
    // is undefined. 12.000000001 passes and gives 12; 0.5 is left to DoubleToWString.
    if (std::isfinite(number) && number - std::floor(number) < 1e-8 && number >= -kInt64End &&
        number < kInt64End)
        return StrProc::Int64ToWString(static_cast<std::int64_t>(number));
    return StrProc::DoubleToWString(number);
}

nstl::wstring FormatLine(const Global::Value& value, const nstl::wstring& name) {
    nstl::wstring line;
    // The line readers drop a byte-order mark at the start of every line: a name that begins with one
    // would come back as another name, and overwrite that setting on the next load.
    if (!name.empty() && name[0] == u'\uFEFF') {
        nstl::Report("Config", __LINE__,
                     StrFmt::Format("name starting with a byte-order mark not saved: %s",
                                    StrProc::ToAnsi(name).c_str())
                         .c_str());
        return line;
    }
    switch (value.kind) {
    case Global::Value::NUMBER:
        line = name + u" = " + FormatNumber(value.number);
        break;
    case Global::Value::STRING:
        // A break would end the quoted text early, and the remainder would load as a line of its
        // own.
        if (!Global::IsSingleLine(value.text)) {
            nstl::Report("Config", __LINE__,
                         StrFmt::Format("text with a line break not saved: %s", StrProc::ToAnsi(name).c_str())
                             .c_str());
            break;
        }
        line = name + u" = \"" + value.text + u"\"";
        break;
    default:
        break;
    }
    return line;
}

} // namespace Config
