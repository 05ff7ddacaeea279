/*
 * Decodes one code point at a time from UTF-16 or UTF-8 and encodes it in the other form. The four
 * public conversions share the Convert template, where the pointer types pick the decoder, width
 * and encoder, and the strict flag decides what an ill-formed piece does. The length functions run
 * the same decoders, so they count what the replacing conversions write given enough room. Nothing
 * is kept between calls, and no terminating zero is added.
 */
#include "basic/StrConvert.h"

namespace StrConvert {
namespace {

constexpr bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Has to agree with EncodeUtf8, because Convert checks the room by this width before it encodes.
std::size_t Utf8Width(char32_t cp) {
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000)
        return 3;
    return 4;
}

// Well-formed UTF-8 after the Unicode standard's table of byte sequences: the lead byte fixes the
// length and the range allowed for the second byte, which is what rules out overlong forms, encoded
// surrogates and values above U+10FFFF. Every later byte is a plain continuation byte.
struct LeadInfo {
    std::size_t length; // 0: the byte cannot start a sequence
    unsigned char secondLow;
    unsigned char secondHigh;
};

LeadInfo ClassifyLead(unsigned char b) {
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    // E0 A0 80 is U+0800, the first value that needs three bytes; a lower second byte would be
    // overlong.
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    // ED 9F BF is U+D7FF; a second byte of A0 would already begin the surrogates.
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

std::size_t EncodeAny(char32_t cp, char* out) {
    return EncodeUtf8(cp, out);
}
std::size_t EncodeAny(char32_t cp, char16_t* out) {
    return EncodeUtf16(cp, out);
}

std::size_t WidthIn(char32_t cp, char*) {
    return Utf8Width(cp);
}
std::size_t WidthIn(char32_t cp, char16_t*) {
    return cp >= 0x10000 ? 2 : 1;
}

Decoded DecodeAny(const char16_t* in, std::size_t count) {
    return DecodeUtf16(in, count);
}
Decoded DecodeAny(const char* in, std::size_t count) {
    return DecodeUtf8(in, count);
}

template <typename In, typename Out>
Progress Convert(const In* in, std::size_t count, Out* out, std::size_t capacity, bool strict) {
    Progress p{Result::Ok, 0, 0};
    while (p.read < count) {
        Decoded d = DecodeAny(in + p.read, count - p.read);
        if (d.result != Result::Ok) {
            // Returning before the counters move leaves read at the start of the bad piece. This
            // comes ahead of the room check, so a source error is reported even when the output is
            // full.
            if (strict) {
                p.result = d.result;
                return p;
            }
            d.codePoint = kReplacement;
        }
        // written never exceeds capacity, so this subtraction cannot wrap below zero.
        if (capacity - p.written < WidthIn(d.codePoint, out)) {
            p.result = Result::TargetExhausted;
            return p;
        }
        p.written += EncodeAny(d.codePoint, out + p.written);
        // The length is at least 1 even for a bad piece, so the loop always ends.
        p.read += d.length;
    }
    return p;
}

template <typename In>
std::size_t LengthReplacing(const In* in, std::size_t count, std::size_t (*width)(char32_t)) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count;) {
        const Decoded d = DecodeAny(in + i, count - i);
        total += width(d.result == Result::Ok ? d.codePoint : kReplacement);
        i += d.length;
    }
    return total;
}

std::size_t Utf16Width(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

} // namespace

// Needs a count of at least 1, as the first unit is read unchecked.
Decoded DecodeUtf16(const char16_t* in, std::size_t count) {
    const char32_t u = in[0];
    if (!IsHighSurrogate(u) && !IsLowSurrogate(u))
        return {u, 1, Result::Ok};
    if (IsLowSurrogate(u))
        return {kReplacement, 1, Result::SourceIllegal};
    if (count < 2)
        return {kReplacement, 1, Result::SourceExhausted};
    const char32_t next = in[1];
    // Only the high surrogate is taken, so the next unit is decoded on its own.
    if (!IsLowSurrogate(next))
        return {kReplacement, 1, Result::SourceIllegal};
    // For D83D DE00, 0x3D << 10 is 0xF400; adding 0x200 and 0x10000 gives U+1F600.
    return {0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00), 2, Result::Ok};
}

// Needs a count of at least 1. Works on unsigned bytes, since a signed char would make values from
// 0x80 up negative.
Decoded DecodeUtf8(const char* in, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    const LeadInfo lead = ClassifyLead(bytes[0]);
    if (lead.length == 0)
        return {kReplacement, 1, Result::SourceIllegal};
    if (lead.length == 1)
        return {bytes[0], 1, Result::Ok};

    // Keeps the lead byte's payload: the mask is 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4.
    char32_t cp = bytes[0] & (0xFF >> (lead.length + 1));
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == count)
            return {kReplacement, i, Result::SourceExhausted};
        const unsigned char low = i == 1 ? lead.secondLow : 0x80;
        const unsigned char high = i == 1 ? lead.secondHigh : 0xBF;
        // The offending byte is not taken: E2 82 41 gives one bad piece of length 2, and 41 is
        // then decoded as 'A'.
        if (bytes[i] < low || bytes[i] > high)
            return {kReplacement, i, Result::SourceIllegal};
        cp = (cp << 6) | (bytes[i] & 0x3F);
    }
    return {cp, lead.length, Result::Ok};
}

// Does not check for room: the caller provides up to 4 bytes.
std::size_t EncodeUtf8(char32_t cp, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

std::size_t EncodeUtf16(char32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // Leaves 20 bits, ten for each unit: 0x1F600 becomes 0xF600, split into 0x3D and 0x200, which
    // gives D83D DE00.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

std::size_t Utf8LengthReplacing(const char16_t* in, std::size_t count) {
    return LengthReplacing(in, count, &Utf8Width);
}

std::size_t Utf16LengthReplacing(const char* in, std::size_t count) {
    return LengthReplacing(in, count, &Utf16Width);
}

Progress Utf16ToUtf8Strict(const char16_t* in, std::size_t count, char* out, std::size_t capacity) {
    return Convert(in, count, out, capacity, true);
}

Progress Utf8ToUtf16Strict(const char* in, std::size_t count, char16_t* out, std::size_t capacity) {
    return Convert(in, count, out, capacity, true);
}

// TargetExhausted is the only failure this can report.
Progress Utf16ToUtf8Replacing(const char16_t* in, std::size_t count, char* out, std::size_t capacity) {
    return Convert(in, count, out, capacity, false);
}

Progress Utf8ToUtf16Replacing(const char* in, std::size_t count, char16_t* out, std::size_t capacity) {
    return Convert(in, count, out, capacity, false);
}

} // namespace StrConvert
