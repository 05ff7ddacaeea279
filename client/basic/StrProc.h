#pragma once

// The launcher's toolbox of text operations on nstl strings: conversions between UTF-16, UTF-8 and
// the ANSI code page, case, trimming, searching by character sets, splitting and replacing, URL
// escaping, hex text, and the parsing of numbers and yes/no words. Free functions without state.
//
// The ANSI code page of this build is UTF-8, so "ANSI" and UTF-8 texts share one encoding. The two
// families still differ in how they treat damaged input:
// - WideToAnsi / AnsiToWide (and ToAnsi / ToWide) never fail: every ill-formed piece (a lone
//   surrogate; a byte that cannot start a UTF-8 sequence; a cut-off, overlong or surrogate
//   sequence) becomes U+FFFD, and the rest is converted.
// - WideToUtf8 / Utf8ToWide are strict: they stop at the first ill-formed piece, keep what was
//   converted before it and return false, so readers can tell a damaged document.

#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace StrProc {

// ---- conversions ----

// The code page that "ANSI" texts are in (65001, UTF-8).
unsigned AnsiCodePage();

void WideToAnsi(nstl::string& out, const nstl::wstring& in);
void AnsiToWide(nstl::wstring& out, const nstl::string& in);
nstl::string ToAnsi(const nstl::wstring& in);
nstl::wstring ToWide(const nstl::string& in);
nstl::string ToAnsi(const char16_t* in, std::size_t count);
nstl::wstring ToWide(const char* in, std::size_t count);

// Strict conversions. A null out is reported ("Wrong call") and returns false.
bool WideToUtf8(nstl::string* out, const nstl::wstring& in);
bool WideToUtf8(nstl::string* out, const char16_t* in, std::size_t count);
bool Utf8ToWide(nstl::wstring* out, const nstl::string& in);
bool Utf8ToWide(nstl::wstring* out, const char* in, std::size_t count);
// UTF-8 (strict) to ANSI: out is left unchanged on failure.
bool Utf8ToAnsi(nstl::string* out, const nstl::string& in);
bool AnsiToUtf8(nstl::string* out, const nstl::string& in);

// ---- case and locale ----

// The C library's tolower / towlower in the calling thread's locale (surrogates stay as they are).
char ToLower(char c);
char16_t ToLowerW(char16_t c);

// Switches the calling thread's character-type category (LC_CTYPE) to the user's default locale
// while it lives, and back to what the thread had before. Only the calling thread is affected, so
// other threads keep the classic locale the program runs in. When the user's locale cannot be
// loaded the thread's locale is left as it is.
class ScopedUserLocale {
public:
    ScopedUserLocale();
    ~ScopedUserLocale();
    ScopedUserLocale(const ScopedUserLocale&) = delete;
    ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

private:
    void* previous_ = nullptr; // locale_t, kept opaque so that callers need no C locale header
    void* own_ = nullptr;
};

// ---- searching, trimming, splitting, replacing ----

// First byte of buffer[0, length) that occurs in the NUL-terminated set; null when none matches or
// the set is null or empty.
const char* FindFirstOfChars(const char* buffer, const char* set, std::size_t length);
// Index of the first character at or after pos not in set; -1 when pos >= length or none.
int FindFirstNotOf(const nstl::wstring& text, const char16_t* set, std::size_t pos = 0);
// Index of the last character at or before min(pos, length - 1) not in set; -1 when none.
int FindLastNotOf(const nstl::wstring& text, const char16_t* set, std::size_t pos = nstl::wstring::npos);

// Characters that Trim removes: blank, tab, line feed, carriage return.
inline constexpr char16_t kTrimSet[] = u" \t\n\r";

void TrimRight(nstl::wstring& text, const char16_t* set);
void Trim(nstl::wstring& text);

// Appends to out the pieces between successive occurrences of the whole separator, empty pieces
// included ("a,,b" gives "a", "", "b"; "" gives one empty piece). An empty separator does not
// split: the whole text is one piece.
void Split(const nstl::string& text, const nstl::string& separator, nstl::vector<nstl::string>& out);
void SplitW(const nstl::wstring& text, const nstl::wstring& separator, nstl::vector<nstl::wstring>& out);
// Appends the tokens ended by any of the separator characters outside double quotes; the quotes stay
// in the tokens and empty tokens are dropped.
void SplitQuoted(const nstl::wstring& text, const char16_t* separators, nstl::vector<nstl::wstring>& out);

// Every occurrence of what (left to right, not overlapping) replaced by by. An empty what changes
// nothing.
nstl::string ReplaceAll(const nstl::string& text, const nstl::string& what, const nstl::string& by);
nstl::wstring ReplaceAllW(const nstl::wstring& text, const nstl::wstring& what, const nstl::wstring& by);

// ---- encoding ----

// Percent-escapes the bytes of the URL escape set, control bytes, blanks and every byte from 0x80
// up, with lower-case hex digits ("a b" -> "a%20b").
nstl::string UrlEscape(const char* begin, const char* end);
nstl::string UrlEscape(const nstl::string& text);

// Two lower-case hex digits per byte into buffer, no terminator. Writes only whole bytes that fit
// in bufferSize characters; returns true when all count bytes were written.
bool BytesToHex(const void* bytes, std::size_t count, char* buffer, std::size_t bufferSize);
// Pairs of hex digits (either case) of a NUL-terminated text to bytes, at most bufferSize of them.
// Stops at the first character that is not a hex digit, at a lone last digit and when the buffer
// is full; returns true only when the whole text was converted. count (optional) gets the bytes
// written.
bool HexToBytes(const char* hex, void* buffer, std::size_t bufferSize, std::size_t* count = nullptr);
// Optional sign, "0x" (lower-case x), at least one hex digit and nothing else.
// The value of one hexadecimal digit of either letter case, or -1 for any other character.
int HexDigitValue(char c);

bool IsHexNumber(const char* text);
bool IsHexNumber(const nstl::string& text);

// ---- number parsing ----
// Each reads one number from the start of the text (leading white space is skipped and trailing
// text ignored, as scanf does) in the classic "C" locale. The result is the value, or 0 when none
// was read; ok (optional) tells whether a number was read. A value beyond the result type's range
// gives the nearest value the type holds.

int StrToInt(const char* text, bool* ok = nullptr); // decimal, 0x hex or 0 octal
int StrToIntDec(const char* text, bool* ok = nullptr);
unsigned StrToHex(const char* text, bool* ok = nullptr); // 0x prefix allowed
int64_t StrToInt64(const char* text, bool* ok = nullptr);
float StrToFloat(const char* text, bool* ok = nullptr);
double StrToDouble(const char* text, bool* ok = nullptr);
unsigned StrToUInt(const char* text, bool* ok = nullptr); // "-n" wraps as for unsigned arithmetic
double ParseDouble(const nstl::wstring& text, bool* ok = nullptr);

inline int StrToInt(const nstl::string& text, bool* ok = nullptr) {
    return StrToInt(text.c_str(), ok);
}
inline int StrToIntDec(const nstl::string& text, bool* ok = nullptr) {
    return StrToIntDec(text.c_str(), ok);
}
inline unsigned StrToHex(const nstl::string& text, bool* ok = nullptr) {
    return StrToHex(text.c_str(), ok);
}
inline int64_t StrToInt64(const nstl::string& text, bool* ok = nullptr) {
    return StrToInt64(text.c_str(), ok);
}
inline float StrToFloat(const nstl::string& text, bool* ok = nullptr) {
    return StrToFloat(text.c_str(), ok);
}
inline double StrToDouble(const nstl::string& text, bool* ok = nullptr) {
    return StrToDouble(text.c_str(), ok);
}
inline unsigned StrToUInt(const nstl::string& text, bool* ok = nullptr) {
    return StrToUInt(text.c_str(), ok);
}

// The one rule by which command texts are read as yes/no: "true", "on", "enable" are true and
// "false", "off", "disable" false (any letter case); otherwise a number read by StrToInt, true when
// it is not 0. Anything else is false with ok false.
bool StrToBool(const char* text, bool* ok = nullptr);
inline bool StrToBool(const nstl::string& text, bool* ok = nullptr) {
    return StrToBool(text.c_str(), ok);
}

// ---- byte order mark ----

// The three bytes EF BB BF.
const nstl::string& Utf8Bom();
bool StartsWithUtf8Bom(const char* text, std::size_t length);
bool StartsWithUtf8Bom(const nstl::string& text);
// Removes a leading BOM; true when there was one.
bool StripUtf8Bom(nstl::string& text);

// ---- C library ----

void* MemMove(void* destination, const void* source, std::size_t count);
std::size_t StrLen(const char* text);
std::size_t WStrLen(const char16_t* text);
int StrNCmp(const char* a, const char* b, std::size_t count);
// Compares by unsigned 16-bit unit, stopping at a NUL, like wcsncmp.
int WStrNCmp(const char16_t* a, const char16_t* b, std::size_t count);

} // namespace StrProc
