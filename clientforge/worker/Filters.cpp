/*
 * Turns filter text into a sorted list of lower-case wildcard patterns and tests paths against it.
 * The two Create functions make the filter object and fill it through Load, whose result they
 * ignore, so a list without patterns can come back and matches nothing. FirstMatch lowers the path
 * and tries WildcardMatch on the patterns in order.
 */
#include "clientforge/worker/Filters.h"

#include "clientforge/worker/TextCase.h"

#include <algorithm>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

namespace Worker::Filters {
namespace {

wchar_t Separator(wchar_t c) {
    return c == L'\\' ? L'/' : c;
}

// Besides ordinary blanks this covers the no-break space and the byte order mark, so a mark at the
// start of the text does not become part of the first pattern.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == 0xA0 || c == 0xFEFF;
}

} // namespace

bool WildcardMatch(std::wstring_view text, std::wstring_view pattern) {
    // Greedy with a single back-track point: the last '*' seen takes one more character on a mismatch.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starP = std::wstring_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        // The star is tested before the literal comparison, so a '*' in the text cannot use up the
        // pattern's star as a plain character.
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || Separator(pattern[p]) == Separator(text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::wstring_view::npos) {
            // For text "abcb" and pattern "a*b" the star first takes nothing and 'b' matches at 1,
            // but text is left over. The star then takes "b" and next "bc", after which the last
            // 'b' matches at 3.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars, each matching
    // nothing.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The index refers to the sorted list that Patterns returns, not to the line order of the file.
int wxDirectoryFilters::FirstMatch(const wxString& path) const {
    const std::wstring lower = LowerCase(std::wstring_view(path.wc_str(), path.length()));
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const std::wstring pattern = patterns_[i].ToStdWstring();
        // A pattern without its leading separator still names a path from the root.
        if (WildcardMatch(lower, pattern) || WildcardMatch(lower, L"/" + pattern))
            return static_cast<int>(i);
    }
    return -1;
}

bool wxDirectoryFilters::Matches(const wxString& path) const {
    return FirstMatch(path) >= 0;
}

bool wxDirectoryFilters::Load(wxInputStream& stream) {
    const wxFileOffset length = stream.GetLength();
    if (length == wxInvalidOffset || length < 0)
        return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!bytes.empty()) {
        stream.Read(bytes.data(), bytes.size());
        if (stream.LastRead() != bytes.size())
            return false;
    }
    // Without a NUL, find gives npos and min keeps the full size.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    // FromUTF8 gives an empty string for invalid UTF-8, so such input adds no pattern.
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    const std::wstring wide = text.ToStdWstring();

    std::size_t start = 0;
    while (start < wide.size()) {
        std::size_t end = wide.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = wide.size();
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && IsBlank(wide[first]))
            ++first;
        while (last > first && IsBlank(wide[last - 1]))
            --last;
        // This also drops the empty piece between CR and LF: "a\r\nb" splits into "a", "" and "b".
        if (last > first)
            patterns_.emplace_back(LowerCase(std::wstring_view(wide).substr(first, last - first)));
        start = end + 1;
    }
    // Load appends, so the sort covers patterns from an earlier call too; duplicates stay.
    std::sort(patterns_.begin(), patterns_.end(),
              [](const wxString& a, const wxString& b) { return a.ToStdWstring() < b.ToStdWstring(); });
    return !patterns_.empty();
}

FiltersPtr CreateFiltersFromFile(const wxString& path) {
    // A missing or unreadable override is an ordinary case here, not one to show the player.
    wxLogNull quiet;
    if (!wxFileName::FileExists(path))
        return nullptr;
    wxFileInputStream stream(path);
    if (!stream.IsOk())
        return nullptr;
    auto filters = std::make_shared<wxDirectoryFilters>();
    filters->Load(stream);
    return filters;
}

FiltersPtr CreateFiltersFromStream(wxInputStream& stream) {
    if (!stream.IsOk() || stream.GetLength() == wxInvalidOffset || stream.GetLength() <= 1)
        return nullptr;
    auto filters = std::make_shared<wxDirectoryFilters>();
    filters->Load(stream);
    return filters;
}

} // namespace Worker::Filters
