#include "clientforge/worker/TextCase.h"

#include <glib.h>

namespace Worker {

std::wstring LowerCase(std::wstring_view text) {
    std::wstring lower;
    lower.reserve(text.size());
    for (const wchar_t c : text)
        lower.push_back(static_cast<wchar_t>(g_unichar_tolower(static_cast<gunichar>(c))));
    return lower;
}

wxString LowerCase(const wxString& text) {
    return wxString(LowerCase(std::wstring_view(text.wc_str(), text.length())));
}

bool SameNameAnyCase(std::string_view utf8a, std::string_view utf8b) {
    if (utf8a == utf8b)
        return true;
    const wxString a = wxString::FromUTF8(utf8a.data(), utf8a.size());
    const wxString b = wxString::FromUTF8(utf8b.data(), utf8b.size());
    // A name that is no valid UTF-8 decodes to nothing; only an exact match finds it.
    if (a.empty() || b.empty())
        return false;
    return LowerCase(a) == LowerCase(b);
}

} // namespace Worker
