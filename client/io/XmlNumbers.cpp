/*
 * Converts the leading number of an unterminated text into a bool, integer, double or float.
 * Integers are accumulated digit by digit with a range check before each step, while reals are
 * first measured by RealExtent and then copied for the C library to convert. Each output is
 * written only after the checks have passed.
 */
#include "io/XmlNumbers.h"

#include "basic/ClassicLocale.h"
#include "basic/StrProc.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace NXml {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the leading real number by the document grammar.
std::size_t RealExtent(const char* p, std::size_t n) {
    std::size_t i = 0;
    if (i < n && p[i] == '-')
        ++i;
    while (i < n && IsDigit(p[i]))
        ++i;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && IsDigit(p[i]))
            ++i;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (p[j] == '+' || p[j] == '-'))
            ++j;
        // The exponent counts only if it has a digit: "1e+" has an extent of 1 and reads as 1.
        if (j < n && IsDigit(p[j])) {
            while (j < n && IsDigit(p[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

bool ParseChunkBool(const char* text, std::size_t length) {
    return length != 0 && (text[0] == '1' || text[0] == 'T' || text[0] == 't');
}

bool ParseChunkInt(const char* text, std::size_t length, int bits, std::int64_t* out) {
    // 64 bits are handled apart because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (length >= 2 && text[0] == '0' && text[1] == 'x') {
        std::uint64_t value = 0;
        for (std::size_t i = 2; i < length; ++i) {
            const int digit = StrProc::HexDigitValue(text[i]);
            if (digit < 0)
                break;
            // Another digit would push bits out of the mask. With 32 bits, "0x123456789" is
            // refused at the 9, as 0x12345678 exceeds 0x0FFFFFFF.
            if (value > (mask >> 4))
                return false;
            value = (value << 4) | static_cast<std::uint64_t>(digit);
        }
        // The digits are the bit pattern of the integer: 0xFFFFFFFF is -1 for a 32-bit value.
        if (bits >= 64)
            *out = static_cast<std::int64_t>(value);
        else if (bits == 32)
            *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        else
            *out = static_cast<std::int64_t>(value);
        return true;
    }
    std::size_t i = 0;
    const bool negative = length != 0 && text[0] == '-';
    if (negative)
        ++i;
    // The negative side reaches one further: with 8 bits the limit is 127, or 128 after "-".
    const std::uint64_t limit = (mask >> 1) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    for (; i < length && IsDigit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests value * 10 + digit against the limit without overflowing. For "128" in 8 bits, 12
        // exceeds (127 - 8) / 10 = 11, so it is refused; "127" passes.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return true;
}

bool ParseChunkDouble(const char* text, std::size_t length, double* out) {
    const std::string number(text, RealExtent(text, length));
    // The explicit locale keeps the decimal point independent of the process locale.
    const double value = number.empty() ? 0.0 : strtod_l(number.c_str(), nullptr, ClassicLocale());
    // RealExtent admits no "inf" text, so infinity can only mean overflow, as with "1e999".
    if (std::isinf(value))
        return false;
    *out = value;
    return true;
}

bool ParseChunkFloat(const char* text, std::size_t length, float* out) {
    const std::string number(text, RealExtent(text, length));
    // Converted directly as float, so "1e39" is refused here although a double holds it.
    const float value = number.empty() ? 0.0f : strtof_l(number.c_str(), nullptr, ClassicLocale());
    if (std::isinf(value))
        return false;
    *out = value;
    return true;
}

} // namespace NXml
