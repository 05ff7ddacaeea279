/*
 * Streams both string types: narrow text goes out byte for byte, wide text is decoded from UTF-16
 * and re-encoded as UTF-8.
 */
#include "nstl/String.h"

#include <ostream>

namespace nstl {

std::ostream& operator<<(std::ostream& out, const string& text) {
    // Writing by length keeps embedded NULs.
    return out.write(text.c_str(), static_cast<std::streamsize>(text.size()));
}

std::ostream& operator<<(std::ostream& out, const wstring& text) {
    // Enough UTF-8 to read a text in a log or a test failure; a lone surrogate is written as U+FFFD.
    const char16_t* p = text.begin();
    const char16_t* const end = text.end();
    while (p != end) {
        char32_t c = *p++;
        // The p != end test keeps a final high surrogate from pairing with the terminator. D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        char bytes[4];
        int n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC.
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        out.write(bytes, n);
    }
    return out;
}

} // namespace nstl
