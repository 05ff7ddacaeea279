#pragma once

#include <string>
#include <string_view>
#include <wx/string.h>

namespace Worker {

// Lower case by the Unicode tables, the same on every machine whatever its locale (the toolkit's own
// lower-casing follows the locale and leaves Cyrillic alone under "C").
std::wstring LowerCase(std::wstring_view text);
wxString LowerCase(const wxString& text);

// The names of two entries on disk taken as one file name in any letter case.
bool SameNameAnyCase(std::string_view utf8a, std::string_view utf8b);

} // namespace Worker
