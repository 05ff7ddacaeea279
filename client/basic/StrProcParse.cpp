/*
 * Parses numbers and yes/no words, escapes URLs, converts hex text and wraps a few C library
 * calls. The integer readers share ParseSigned and ParseUnsigned, which saturate to the limits of
 * the caller's type, so the casts in the callers lose nothing. Numbers are read through the _l
 * functions with ClassicLocale(), so the thread's locale does not change the result. StrToBool
 * tries its words first and then falls back on StrToInt.
 */
#include "basic/ClassicLocale.h"
#include "basic/StrProc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace StrProc {
namespace {

// The URL escape set; the percent sign doubles as the escape prefix.
constexpr char kUrlEscapeSet[] = "*\\/:%^'<> []+&?=%";
constexpr char kHexDigits[] = "0123456789abcdef";

// The percent sign is in the set, so text that is already escaped gets escaped again: "%20"
// becomes "%2520".
bool NeedsUrlEscape(unsigned char b) {
    return b <= 0x20 || b >= 0x80 || std::strchr(kUrlEscapeSet, b) != nullptr;
}

bool IsClassicSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

void SetOk(bool* ok, bool value) {
    if (ok)
        *ok = value;
}

// A signed integer as scanf reads one with the given base (0: decimal, 0x hex or 0 octal),
// saturated to [low, high].
long long ParseSigned(const char* text, int base, long long low, long long high, bool* ok) {
    if (!text) {
        SetOk(ok, false);
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    // strtoll_l itself saturates at the long long limits, so the clamping below also holds for
    // longer numbers: with int limits "3000000000" gives 2147483647, and ok is still true.
    long long value = strtoll_l(text, &end, base, ClassicLocale());
    if (end == text) {
        SetOk(ok, false);
        return 0;
    }
    SetOk(ok, true);
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

// An unsigned integer as scanf reads one: a minus sign negates it in unsigned arithmetic. The
// magnitude is first saturated to high (a power of two minus one).
unsigned long long ParseUnsigned(const char* text, int base, unsigned long long high, bool* ok) {
    // Set first, so that each early return below reports failure without further work.
    SetOk(ok, false);
    if (!text)
        return 0;
    const char* p = text;
    while (IsClassicSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would take a second sign or more white space here; scanf does not.
    if (base == 16 ? HexDigitValue(*p) < 0 : !IsDecimal(*p))
        return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long long magnitude = strtoull_l(p, &end, base, ClassicLocale());
    if (end == p)
        return 0;
    SetOk(ok, true);
    // On overflow strtoull_l returns the largest unsigned long long; both tests bring the
    // magnitude down to high before the sign is applied.
    if (errno == ERANGE || magnitude > high)
        magnitude = high;
    // The mask cuts the negated value to the width of the result. With high 4294967295, "-1" gives
    // 4294967295 and "-5000000000", saturated first, gives 1.
    return negative ? (0 - magnitude) & high : magnitude;
}

// Only text is folded, and only A to Z whatever the locale, so word must be given in lower case.
bool EqualsNoCase(const char* text, const char* word) {
    for (; *text && *word; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    // Equal only if both ended together: "one" against "on" stops with 'e' facing the NUL and
    // fails.
    return *text == *word;
}

} // namespace

nstl::string UrlEscape(const char* begin, const char* end) {
    if (!begin || !end || end <= begin)
        return nstl::string();
    // The first pass counts the exact output length, 5 for "a b", so the second can write through
    // a bare pointer. Both passes must use the same test, or the writes would not match the size.
    std::size_t length = 0;
    for (const char* p = begin; p != end; ++p)
        length += NeedsUrlEscape(static_cast<unsigned char>(*p)) ? 3 : 1;
    nstl::string out(length, '\0');
    char* o = out.data();
    for (const char* p = begin; p != end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (NeedsUrlEscape(b)) {
            *o++ = '%';
            *o++ = kHexDigits[b >> 4];
            *o++ = kHexDigits[b & 0x0F];
        } else {
            *o++ = *p;
        }
    }
    return out;
}

nstl::string UrlEscape(const nstl::string& text) {
    return UrlEscape(text.begin(), text.end());
}

bool BytesToHex(const void* bytes, std::size_t count, char* buffer, std::size_t bufferSize) {
    if (count == 0)
        return true;
    if (!bytes || !buffer)
        return false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    // Halving bufferSize rounds down, so a digit pair is never split: 3 bytes into 5 characters
    // write 2 bytes as 4 digits and return false.
    const std::size_t fit = count < bufferSize / 2 ? count : bufferSize / 2;
    for (std::size_t i = 0; i < fit; ++i) {
        buffer[2 * i] = kHexDigits[in[i] >> 4];
        buffer[2 * i + 1] = kHexDigits[in[i] & 0x0F];
    }
    return fit == count;
}

bool HexToBytes(const char* hex, void* buffer, std::size_t bufferSize, std::size_t* count) {
    std::size_t written = 0;
    bool complete = hex != nullptr;
    auto* out = static_cast<unsigned char*>(buffer);
    // A step of 2 cannot jump over the NUL, because the loop goes on only after both characters
    // proved to be hex digits. An empty text skips the loop and counts as complete with 0 bytes; a
    // null one does not.
    for (const char* p = hex; p && *p; p += 2) {
        const int high = HexDigitValue(p[0]);
        // p[1] is read only when p[0] is a digit. For "4a7" the first round writes 0x4A, then 7
        // meets the NUL, low is -1 and the result is false with a count of 1.
        const int low = high < 0 ? -1 : HexDigitValue(p[1]);
        if (low < 0 || written == bufferSize || !out) {
            complete = false;
            break;
        }
        out[written++] = static_cast<unsigned char>(high << 4 | low);
    }
    if (count)
        *count = written;
    return complete;
}

bool IsHexNumber(const char* text) {
    if (!text)
        return false;
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    // The second character is looked at only after a '0', so an empty text is not read past its
    // end.
    if (p[0] != '0' || p[1] != 'x')
        return false;
    p += 2;
    if (HexDigitValue(*p) < 0)
        return false;
    while (HexDigitValue(*p) >= 0)
        ++p;
    return *p == 0;
}

bool IsHexNumber(const nstl::string& text) {
    // An embedded NUL would end the C text early and hide what follows it.
    return std::strlen(text.c_str()) == text.size() && IsHexNumber(text.c_str());
}

int StrToInt(const char* text, bool* ok) {
    // Base 0 lets the prefix choose: "0x1F" gives 31 and "010" gives 8, while StrToIntDec reads
    // "010" as 10.
    return static_cast<int>(ParseSigned(text, 0, INT_MIN, INT_MAX, ok));
}

int StrToIntDec(const char* text, bool* ok) {
    return static_cast<int>(ParseSigned(text, 10, INT_MIN, INT_MAX, ok));
}

unsigned StrToHex(const char* text, bool* ok) {
    return static_cast<unsigned>(ParseUnsigned(text, 16, UINT_MAX, ok));
}

int64_t StrToInt64(const char* text, bool* ok) {
    return ParseSigned(text, 10, LLONG_MIN, LLONG_MAX, ok);
}

unsigned StrToUInt(const char* text, bool* ok) {
    return static_cast<unsigned>(ParseUnsigned(text, 10, UINT_MAX, ok));
}

float StrToFloat(const char* text, bool* ok) {
    char* end = nullptr;
    const float value = text ? strtof_l(text, &end, ClassicLocale()) : 0.0f;
    // When no number could be read, strtof_l leaves end at text, which tells "abc" from a real
    // "0".
    SetOk(ok, text && end != text);
    return text && end != text ? value : 0.0f;
}

double StrToDouble(const char* text, bool* ok) {
    char* end = nullptr;
    const double value = text ? strtod_l(text, &end, ClassicLocale()) : 0.0;
    SetOk(ok, text && end != text);
    return text && end != text ? value : 0.0;
}

double ParseDouble(const nstl::wstring& text, bool* ok) {
    // The temporary string lives until the whole expression is done, so its c_str() stays valid
    // during the call.
    return StrToDouble(ToAnsi(text).c_str(), ok);
}

bool StrToBool(const char* text, bool* ok) {
    if (!text) {
        SetOk(ok, false);
        return false;
    }
    for (const char* word : {"true", "on", "enable"}) {
        // The whole text must match, so "on " with a trailing blank is no word and, having no
        // digits, fails as a number too.
        if (EqualsNoCase(text, word)) {
            SetOk(ok, true);
            return true;
        }
    }
    for (const char* word : {"false", "off", "disable"}) {
        if (EqualsNoCase(text, word)) {
            SetOk(ok, true);
            return false;
        }
    }
    bool parsed = false;
    // "2" and "0x10" come out true, "0" false with ok true, and "maybe" false with ok false.
    const int value = StrToInt(text, &parsed);
    SetOk(ok, parsed);
    return parsed && value != 0;
}

const nstl::string& Utf8Bom() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const nstl::string bom("\xEF\xBB\xBF");
    return bom;
}

bool StartsWithUtf8Bom(const char* text, std::size_t length) {
    // The length is tested before memcmp, which would otherwise read past a text shorter than 3
    // bytes.
    return text && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

bool StartsWithUtf8Bom(const nstl::string& text) {
    return StartsWithUtf8Bom(text.data(), text.size());
}

bool StripUtf8Bom(nstl::string& text) {
    if (!StartsWithUtf8Bom(text))
        return false;
    text.Erase(0, 3);
    return true;
}

void* MemMove(void* destination, const void* source, std::size_t count) {
    // Unlike memcpy, memmove allows the two ranges to overlap.
    return std::memmove(destination, source, count);
}

std::size_t StrLen(const char* text) {
    return std::strlen(text);
}

// Counts 16-bit units, so a surrogate pair counts as 2. text must not be null.
std::size_t WStrLen(const char16_t* text) {
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

int StrNCmp(const char* a, const char* b, std::size_t count) {
    return std::strncmp(a, b, count);
}

int WStrNCmp(const char16_t* a, const char16_t* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Comparing before the NUL test makes a text that ends first the smaller one: "ab" against
        // "abc" finds 0 below 'c' and gives -1.
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            return 0;
    }
    return 0;
}

// The -1 for NUL is what makes the hex loops above stop at the end of a text.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace StrProc
