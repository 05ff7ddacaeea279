/*
 * Searches, trims, splits and replaces text. The narrow and wide forms of splitting and replacing
 * share templates, and the trims are built on the two index searches, whose -1 means that no
 * character was found. The split functions append to out without clearing it, so earlier entries
 * stay.
 */
#include "basic/StrProc.h"

namespace StrProc {
namespace {

// A null set matches nothing.
template <typename Ch>
bool InSet(Ch c, const Ch* set) {
    if (!set)
        return false;
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

template <typename Ch>
void SplitAny(const nstl::basic_string<Ch>& text, const nstl::basic_string<Ch>& separator,
              nstl::vector<nstl::basic_string<Ch>>& out) {
    // An empty separator would never move from forward, so the whole text becomes one piece.
    if (separator.empty()) {
        out.push_back(text);
        return;
    }
    const Ch* from = text.begin();
    for (;;) {
        const Ch* hit = nstl::Search(from, text.end(), separator.begin(), separator.end());
        // Empty pieces are kept: "a,,b" split at "," gives "a", "" and "b", and an empty text
        // gives one empty piece.
        out.push_back(nstl::basic_string<Ch>(from, hit));
        if (hit == text.end())
            return;
        from = hit + separator.size();
    }
}

template <typename Ch>
nstl::basic_string<Ch> ReplaceAny(const nstl::basic_string<Ch>& text, const nstl::basic_string<Ch>& what,
                                  const nstl::basic_string<Ch>& by) {
    if (what.empty())
        return text;
    nstl::basic_string<Ch> result;
    const Ch* from = text.begin();
    for (;;) {
        const Ch* hit = nstl::Search(from, text.end(), what.begin(), what.end());
        result.append(from, hit);
        if (hit == text.end())
            return result;
        result.append(by);
        // Continues behind the match in the source, so inserted text is not searched again:
        // replacing "aa" by "a" turns "aaa" into "aa".
        from = hit + what.size();
    }
}

} // namespace

const char* FindFirstOfChars(const char* buffer, const char* set, std::size_t length) {
    if (!buffer || !set || !*set)
        return nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        // A NUL byte is never in the set, although a search of the set's text would find its end.
        if (buffer[i] && InSet(buffer[i], set))
            return buffer + i;
    }
    return nullptr;
}

int FindFirstNotOf(const nstl::wstring& text, const char16_t* set, std::size_t pos) {
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (!InSet(text.data()[i], set))
            return static_cast<int>(i);
    }
    return -1;
}

int FindLastNotOf(const nstl::wstring& text, const char16_t* set, std::size_t pos) {
    if (text.empty())
        return -1;
    // Starts one past the first index looked at, since i-- lowers it before the body runs.
    // Comparing pos first keeps pos + 1 from overflowing to 0 for the largest value.
    for (std::size_t i = pos < text.size() ? pos + 1 : text.size(); i-- > 0;) {
        if (!InSet(text.data()[i], set))
            return static_cast<int>(i);
    }
    return -1;
}

void TrimRight(nstl::wstring& text, const char16_t* set) {
    // The index of the last kept character plus 1 is the new length; -1 gives 0 and empties the
    // text.
    text.resize(static_cast<std::size_t>(FindLastNotOf(text, set) + 1));
}

void Trim(nstl::wstring& text) {
    const int first = FindFirstNotOf(text, kTrimSet);
    if (first < 0) {
        text.clear();
        return;
    }
    text.Erase(0, static_cast<std::size_t>(first));
    TrimRight(text, kTrimSet);
}

void Split(const nstl::string& text, const nstl::string& separator, nstl::vector<nstl::string>& out) {
    SplitAny(text, separator, out);
}

void SplitW(const nstl::wstring& text, const nstl::wstring& separator, nstl::vector<nstl::wstring>& out) {
    SplitAny(text, separator, out);
}

// Quotes stay in the token and protect separators: with a space as separator, a "b c" d gives a,
// "b c" and d. Runs of separators make no empty tokens, and an unclosed quote reaches to the end.
void SplitQuoted(const nstl::wstring& text, const char16_t* separators, nstl::vector<nstl::wstring>& out) {
    nstl::wstring token;
    bool quoted = false;
    for (const char16_t c : text) {
        if (c == u'"') {
            quoted = !quoted;
            token.push_back(c);
        } else if (!quoted && InSet(c, separators)) {
            if (!token.empty()) {
                out.push_back(token);
                token.clear();
            }
        } else {
            token.push_back(c);
        }
    }
    if (!token.empty())
        out.push_back(token);
}

nstl::string ReplaceAll(const nstl::string& text, const nstl::string& what, const nstl::string& by) {
    return ReplaceAny(text, what, by);
}

nstl::wstring ReplaceAllW(const nstl::wstring& text, const nstl::wstring& what, const nstl::wstring& by) {
    return ReplaceAny(text, what, by);
}

} // namespace StrProc
