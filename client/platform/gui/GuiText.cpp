/*
 * Converts text by passing explicit lengths to StrProc in both directions, so views need no
 * terminator; the nstl::wstring overload only forwards to the view one.
 */
#include "platform/gui/GuiText.h"

#include "basic/StrProc.h"

namespace page_host {

std::string ToUtf8(std::u16string_view text) {
    const nstl::string narrow = StrProc::ToAnsi(text.data(), text.size());
    return std::string(narrow.c_str(), narrow.size());
}

std::string ToUtf8(const nstl::wstring& text) {
    return ToUtf8(std::u16string_view(text.c_str(), text.size()));
}

nstl::wstring ToWide(std::string_view utf8) {
    return StrProc::ToWide(utf8.data(), utf8.size());
}

} // namespace page_host
