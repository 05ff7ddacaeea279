/*
 * Converts text between UTF-16 and UTF-8 and lower-cases characters by the thread's locale. Each
 * direct conversion sizes its output for the worst case, lets StrConvert write into it, then cuts
 * it to the length written. The ANSI pair uses the replacing converters and the UTF-8 pair the
 * strict ones; Utf8ToAnsi and AnsiToUtf8 chain one of each through a UTF-16 text. ScopedUserLocale
 * changes the locale that ToLower and ToLowerW see on its thread.
 */
#include "basic/StrConvert.h"
#include "basic/StrProc.h"
#include "nstl/Report.h"

#include <cctype>
#include <cwctype>
#include <locale.h>

namespace StrProc {
namespace {

constexpr char kSource[] = "StrProc";
constexpr char kWrongCall[] = "Wrong call";
constexpr unsigned kLineWideToUtf8 = 753;
constexpr unsigned kLineUtf8ToWide = 801;
constexpr unsigned kLineUtf8ToAnsi = 580;
constexpr unsigned kLineAnsiToUtf8 = 591;

constexpr unsigned kUtf8CodePage = 65001;

// A UTF-16 unit never takes more than 3 bytes (a surrogate pair takes 4 for 2 units), and a UTF-8
// byte never gives more than one unit: the outputs below are sized by these bounds, then cut.
constexpr std::size_t kMaxBytesPerUnit = 3;

// For the single unit U+00E9 the buffer first gets 3 bytes, the converter writes 2 and the second
// resize cuts it to 2.
void WideToAnsiInto(nstl::string& out, const char16_t* in, std::size_t count) {
    out.resize(kMaxBytesPerUnit * count);
    const auto p = StrConvert::Utf16ToUtf8Replacing(in, count, out.data(), out.size());
    out.resize(p.written);
}

void AnsiToWideInto(nstl::wstring& out, const char* in, std::size_t count) {
    out.resize(count);
    const auto p = StrConvert::Utf8ToUtf16Replacing(in, count, out.data(), out.size());
    out.resize(p.written);
}

} // namespace

unsigned AnsiCodePage() {
    return kUtf8CodePage;
}

void WideToAnsi(nstl::string& out, const nstl::wstring& in) {
    WideToAnsiInto(out, in.data(), in.size());
}

void AnsiToWide(nstl::wstring& out, const nstl::string& in) {
    AnsiToWideInto(out, in.data(), in.size());
}

nstl::string ToAnsi(const nstl::wstring& in) {
    return ToAnsi(in.data(), in.size());
}

nstl::wstring ToWide(const nstl::string& in) {
    return ToWide(in.data(), in.size());
}

nstl::string ToAnsi(const char16_t* in, std::size_t count) {
    nstl::string out;
    if (in)
        WideToAnsiInto(out, in, count);
    return out;
}

nstl::wstring ToWide(const char* in, std::size_t count) {
    nstl::wstring out;
    if (in)
        AnsiToWideInto(out, in, count);
    return out;
}

bool WideToUtf8(nstl::string* out, const nstl::wstring& in) {
    return WideToUtf8(out, in.data(), in.size());
}

bool WideToUtf8(nstl::string* out, const char16_t* in, std::size_t count) {
    if (!out) {
        nstl::Report(kSource, kLineWideToUtf8, kWrongCall);
        return false;
    }
    if (!in)
        count = 0;
    out->resize(kMaxBytesPerUnit * count);
    const auto p = StrConvert::Utf16ToUtf8Strict(in, count, out->data(), out->size());
    // Cut before the result is looked at, so that after a failure out holds just the converted
    // prefix.
    out->resize(p.written);
    return p.result == StrConvert::Result::Ok;
}

bool Utf8ToWide(nstl::wstring* out, const nstl::string& in) {
    return Utf8ToWide(out, in.data(), in.size());
}

bool Utf8ToWide(nstl::wstring* out, const char* in, std::size_t count) {
    if (!out) {
        nstl::Report(kSource, kLineUtf8ToWide, kWrongCall);
        return false;
    }
    if (!in)
        count = 0;
    out->resize(count);
    const auto p = StrConvert::Utf8ToUtf16Strict(in, count, out->data(), out->size());
    out->resize(p.written);
    return p.result == StrConvert::Result::Ok;
}

bool Utf8ToAnsi(nstl::string* out, const nstl::string& in) {
    if (!out) {
        nstl::Report(kSource, kLineUtf8ToAnsi, kWrongCall);
        return false;
    }
    nstl::wstring wide;
    if (!Utf8ToWide(&wide, in))
        return false;
    // Only now is *out touched, so a failed strict step leaves it alone and in may be the same
    // string as *out.
    WideToAnsi(*out, wide);
    return true;
}

bool AnsiToUtf8(nstl::string* out, const nstl::string& in) {
    if (!out) {
        nstl::Report(kSource, kLineAnsiToUtf8, kWrongCall);
        return false;
    }
    nstl::wstring wide;
    // Ill-formed bytes are replaced here, so the strict step below gets well-formed UTF-16.
    AnsiToWide(wide, in);
    return WideToUtf8(out, wide);
}

char ToLower(char c) {
    // tolower is undefined for negative values other than EOF, and bytes from 0x80 up are negative
    // where char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

char16_t ToLowerW(char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const wint_t lower = std::towlower(static_cast<wint_t>(c));
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

ScopedUserLocale::ScopedUserLocale() {
    // The thread's current locale is the base, so only the character-type category changes.
    const locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (!base)
        return;
    // On success newlocale takes over base, which must then not be freed separately; on failure
    // base is still ours to free.
    const locale_t user = newlocale(LC_CTYPE_MASK, "", base);
    if (!user) {
        freelocale(base);
        return;
    }
    own_ = user;
    previous_ = uselocale(user);
}

ScopedUserLocale::~ScopedUserLocale() {
    if (!own_)
        return;
    // The thread must leave own_ before it is freed. uselocale acts on the calling thread, so the
    // object has to die on the thread that made it, and nested ones in reverse order.
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(own_));
}

} // namespace StrProc
