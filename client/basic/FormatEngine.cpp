#include "basic/FormatEngine.h"

#include "basic/ClassicLocale.h"
#include "basic/StrConvert.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <type_traits>

namespace StrFmt::Engine {
namespace {

// Widths and precisions beyond any output we keep; the cap keeps the arithmetic in int range.
constexpr int kFieldCap = 1 << 20;

enum class Length { None, Hh, H, L, Ll, J, Z, T, LongDouble, I32, I64, W };

struct Spec {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool hash = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
};

// va_list may be an array type; wrapping it lets helpers take from the same list by reference.
struct Args {
    va_list list;
};

template <typename Out>
class Sink {
public:
    Sink(Out* buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity ? capacity - 1 : 0) {}

    bool Full() const { return size_ >= limit_; }
    void Put(Out c) {
        if (size_ < limit_)
            buffer_[size_++] = c;
    }
    void Fill(Out c, std::size_t n) {
        for (; n > 0 && size_ < limit_; --n)
            buffer_[size_++] = c;
    }
    std::size_t Finish(std::size_t capacity) {
        if (capacity > 0)
            buffer_[size_] = 0;
        return size_;
    }

private:
    Out* buffer_;
    std::size_t limit_;
    std::size_t size_ = 0;
};

bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

template <typename F>
int ReadNumber(const F*& p) {
    int value = 0;
    while (IsDigit(*p)) {
        if (value < kFieldCap)
            value = value * 10 + static_cast<int>(*p - '0');
        ++p;
    }
    return value < kFieldCap ? value : kFieldCap;
}

int Clamp(int v) {
    return v < kFieldCap ? v : kFieldCap;
}

// The length modifiers of one letter; "hh", "ll", "I32" and "I64" are read apart.
struct LengthLetter {
    char letter;
    Length length;
};
constexpr LengthLetter kLengthLetters[] = {
    {'h', Length::H}, {'l', Length::L}, {'q', Length::Ll},         {'j', Length::J},
    {'z', Length::Z}, {'t', Length::T}, {'L', Length::LongDouble}, {'w', Length::W},
};

// Reads flags, width, precision and length after the '%'. Stops on the conversion character,
// which is left in spec.conversion (0 when the format ends or the character is not ASCII).
template <typename F>
void ParseSpec(const F*& p, Spec& spec, Args& args) {
    for (;; ++p) {
        if (*p == '-')
            spec.minus = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '#')
            spec.hash = true;
        else if (*p == '0')
            spec.zero = true;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        int w = va_arg(args.list, int);
        if (w < 0) {
            spec.minus = true;
            w = w == INT_MIN ? kFieldCap : -w;
        }
        spec.width = Clamp(w);
    } else if (IsDigit(*p)) {
        spec.width = ReadNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            const int prec = va_arg(args.list, int);
            spec.precision = prec < 0 ? -1 : Clamp(prec);
        } else {
            spec.precision = ReadNumber(p);
        }
    }
    if ((p[0] == 'h' || p[0] == 'l') && p[1] == p[0]) {
        spec.length = p[0] == 'h' ? Length::Hh : Length::Ll;
        p += 2;
    } else if (*p == 'I') {
        ++p;
        if (p[0] == '6' && p[1] == '4') {
            p += 2;
            spec.length = Length::I64;
        } else if (p[0] == '3' && p[1] == '2') {
            p += 2;
            spec.length = Length::I32;
        } else {
            spec.length = Length::Z;
        }
    } else {
        for (const LengthLetter& modifier : kLengthLetters) {
            if (*p == modifier.letter) {
                ++p;
                spec.length = modifier.length;
                break;
            }
        }
    }
    spec.conversion = (*p > 0 && *p < 0x80) ? static_cast<char>(*p) : 0;
}

long long FetchSigned(Length length, Args& args) {
    switch (length) {
    case Length::Hh:
        return static_cast<signed char>(va_arg(args.list, int));
    case Length::H:
        return static_cast<short>(va_arg(args.list, int));
    case Length::L:
        return va_arg(args.list, long);
    case Length::Ll:
    case Length::I64:
    case Length::LongDouble:
        return va_arg(args.list, long long);
    case Length::J:
        return va_arg(args.list, intmax_t);
    case Length::Z:
        return va_arg(args.list, std::make_signed_t<size_t>);
    case Length::T:
        return va_arg(args.list, ptrdiff_t);
    default:
        return va_arg(args.list, int);
    }
}

unsigned long long FetchUnsigned(Length length, Args& args) {
    switch (length) {
    case Length::Hh:
        return static_cast<unsigned char>(va_arg(args.list, unsigned));
    case Length::H:
        return static_cast<unsigned short>(va_arg(args.list, unsigned));
    case Length::L:
        return va_arg(args.list, unsigned long);
    case Length::Ll:
    case Length::I64:
    case Length::LongDouble:
        return va_arg(args.list, unsigned long long);
    case Length::J:
        return va_arg(args.list, uintmax_t);
    case Length::Z:
        return va_arg(args.list, size_t);
    case Length::T:
        return static_cast<unsigned long long>(va_arg(args.list, ptrdiff_t));
    default:
        return va_arg(args.list, unsigned);
    }
}

// "%" flags width .precision, then the given length modifier and conversion: the one-argument
// format handed to snprintf.
void BuildSubFormat(char (&out)[48], const Spec& spec, const char* length) {
    char* o = out;
    *o++ = '%';
    if (spec.minus)
        *o++ = '-';
    if (spec.plus)
        *o++ = '+';
    if (spec.space)
        *o++ = ' ';
    if (spec.hash)
        *o++ = '#';
    if (spec.zero)
        *o++ = '0';
    if (spec.width >= 0)
        o += std::snprintf(o, 12, "%d", spec.width);
    if (spec.precision >= 0)
        o += std::snprintf(o, 13, ".%d", spec.precision);
    while (*length)
        *o++ = *length++;
    *o++ = spec.conversion;
    *o = 0;
}

template <typename Out>
void PutAscii(Sink<Out>& sink, const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        sink.Put(static_cast<Out>(static_cast<unsigned char>(text[i])));
}

template <typename Out, typename T>
void PutNumber(Sink<Out>& sink, const Spec& spec, const char* length, T value) {
    char sub[48];
    BuildSubFormat(sub, spec, length);
    char local[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(local, sizeof local, sub, value);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof local) {
        PutAscii(sink, local, static_cast<std::size_t>(n));
        return;
    }
    auto large = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
    std::snprintf(large.get(), static_cast<std::size_t>(n) + 1, sub, value);
#pragma GCC diagnostic pop
    PutAscii(sink, large.get(), static_cast<std::size_t>(n));
}

// How much of the first `n` bytes of UTF-8 text stays when a precision cuts it there: a multi-byte
// sequence that the cut leaves incomplete goes whole. Only the bytes before the cut are read, since a
// text that a precision allows may end there without a terminator.
std::size_t Utf8CutPoint(const char* text, std::size_t n) {
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < n &&
           (static_cast<unsigned char>(text[n - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == n)
        return n;
    const auto lead = static_cast<unsigned char>(text[n - 1 - continuation]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    return length > continuation + 1 ? n - continuation - 1 : n;
}

template <typename In>
std::size_t BoundedLength(const In* text, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

// Copies (same width) or transcodes (other width) text into the sink, at most maxUnits output
// units, never cutting a code point apart when transcoding. With a null sink only counts.
template <typename Out, typename In>
std::size_t PutText(Sink<Out>* sink, const In* text, std::size_t count, std::size_t maxUnits) {
    if constexpr (std::is_same_v<Out, In>) {
        std::size_t n = count < maxUnits ? count : maxUnits;
        // A precision that ends inside a character drops the character: between the halves of a
        // surrogate pair, or inside a UTF-8 sequence.
        if constexpr (std::is_same_v<In, char16_t>) {
            if (n == maxUnits && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
                --n;
        } else {
            if (n == maxUnits)
                n = Utf8CutPoint(text, n);
        }
        if (sink) {
            for (std::size_t i = 0; i < n; ++i)
                sink->Put(text[i]);
        }
        return n;
    } else {
        std::size_t produced = 0;
        // Nothing is read once the output is complete, and the decoders read a sequence only as far
        // as it stays well-formed (a NUL never continues one): a text that a precision allows to
        // lack its terminator is not read past its last character.
        for (std::size_t i = 0; produced < maxUnits && i < count && text[i];) {
            StrConvert::Decoded d;
            if constexpr (std::is_same_v<In, char>)
                d = StrConvert::DecodeUtf8(text + i, count - i);
            else
                d = StrConvert::DecodeUtf16(text + i, count - i);
            if (d.result != StrConvert::Result::Ok)
                d.codePoint = StrConvert::kReplacement;
            Out units[4];
            std::size_t n;
            if constexpr (std::is_same_v<Out, char>)
                n = StrConvert::EncodeUtf8(d.codePoint, units);
            else
                n = StrConvert::EncodeUtf16(d.codePoint, units);
            if (maxUnits - produced < n)
                break;
            if (sink) {
                for (std::size_t k = 0; k < n; ++k)
                    sink->Put(units[k]);
            }
            produced += n;
            i += d.length;
        }
        return produced;
    }
}

template <typename Out, typename In>
void PutField(Sink<Out>& sink, const Spec& spec, const In* text, std::size_t count) {
    const std::size_t maxUnits = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : SIZE_MAX;
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    const std::size_t length = width > 0 ? PutText<Out, In>(nullptr, text, count, maxUnits) : 0;
    const std::size_t pad = width > length ? width - length : 0;
    if (!spec.minus)
        sink.Fill(' ', pad);
    PutText(&sink, text, count, maxUnits);
    if (spec.minus)
        sink.Fill(' ', pad);
}

template <typename Out, typename In>
void PutString(Sink<Out>& sink, const Spec& spec, const In* text) {
    if (!text) {
        static const char kNull[] = "(null)";
        PutField(sink, spec, kNull, sizeof kNull - 1);
        return;
    }
    const std::size_t maxUnits = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : SIZE_MAX;
    if constexpr (std::is_same_v<Out, In>)
        PutField(sink, spec, text, BoundedLength(text, maxUnits));
    else
        PutField(sink, spec, text, SIZE_MAX); // transcoding stops at the NUL by itself
}

// Whether a %s / %c conversion takes narrow text, after the rules in the header.
template <typename F>
bool TakesNarrow(const Spec& spec) {
    const bool narrowFormat = std::is_same_v<F, char>;
    if (spec.length == Length::H)
        return true;
    if (spec.length == Length::L || spec.length == Length::W)
        return false;
    const bool upper = spec.conversion == 'S' || spec.conversion == 'C';
    return upper ? !narrowFormat : narrowFormat;
}

template <typename F>
void Convert(Sink<F>& sink, const Spec& spec, Args& args) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        PutNumber(sink, spec, "ll", FetchSigned(spec.length, args));
        return;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        PutNumber(sink, spec, "ll", FetchUnsigned(spec.length, args));
        return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (spec.length == Length::LongDouble)
            PutNumber(sink, spec, "L", va_arg(args.list, long double));
        else
            PutNumber(sink, spec, "", va_arg(args.list, double));
        return;
    case 'p': {
        Spec plain = spec;
        plain.precision = -1;
        PutNumber(sink, plain, "", va_arg(args.list, void*));
        return;
    }
    case 'n':
        (void)va_arg(args.list, void*);
        return;
    case 's':
    case 'S':
        if (TakesNarrow<F>(spec))
            PutString(sink, spec, va_arg(args.list, const char*));
        else
            PutString(sink, spec, va_arg(args.list, const char16_t*));
        return;
    case 'c':
    case 'C': {
        const int value = va_arg(args.list, int);
        Spec single = spec;
        single.precision = -1;
        if (TakesNarrow<F>(spec)) {
            const char c = static_cast<char>(value);
            PutField(sink, single, &c, 1);
        } else {
            const char16_t c = static_cast<char16_t>(value);
            PutField(sink, single, &c, 1);
        }
        return;
    }
    default:
        return;
    }
}

bool IsConversion(char c) {
    return std::string_view("diouxXeEfFgGaApnsScC%").find(c) != std::string_view::npos;
}

template <typename F>
std::size_t Run(F* out, std::size_t capacity, const F* format, va_list list) {
    if (!out || capacity == 0)
        return 0;
    Sink<F> sink(out, capacity);
    if (!format)
        return sink.Finish(capacity);
    ClassicLocaleScope classic;
    Args args;
    va_copy(args.list, list);
    for (const F* p = format; *p && !sink.Full();) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        const F* start = p++;
        Spec spec;
        ParseSpec(p, spec, args);
        if (!IsConversion(spec.conversion)) {
            // Not a conversion we know: keep the text as it stands, as the C library does.
            for (; start != p; ++start)
                sink.Put(*start);
            continue;
        }
        ++p;
        if (spec.conversion == '%')
            sink.Put('%');
        else
            Convert(sink, spec, args);
    }
    va_end(args.list);
    return sink.Finish(capacity);
}

} // namespace

std::size_t Format(char* out, std::size_t capacity, const char* format, va_list args) {
    return Run(out, capacity, format, args);
}

std::size_t Format(char16_t* out, std::size_t capacity, const char16_t* format, va_list args) {
    return Run(out, capacity, format, args);
}

} // namespace StrFmt::Engine
