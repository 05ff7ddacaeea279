#pragma once

// Conversions between the launcher's UTF-16 texts and the UTF-8 that GTK and WebKit speak, for the
// standard strings this layer uses inside. Both directions are lenient: a lone surrogate or a broken
// UTF-8 sequence becomes U+FFFD instead of failing, because texts cross this edge from the page.

#include "nstl/String.h"

#include <string>
#include <string_view>

namespace page_host {

std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(const nstl::wstring& text);
nstl::wstring ToWide(std::string_view utf8);

} // namespace page_host
