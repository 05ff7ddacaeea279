/*
 * Converts a GUID between its fields, its 16-byte form and its 36-character text. The byte form is
 * put together with shifts, so the result does not depend on the machine's byte order. Reading
 * text goes through ReadHex, which trusts its caller to have checked the length.
 */
#include "io/Guid.h"

#include "basic/StrProc.h"

#include <cstdio>

namespace {

// 32 hex digits in groups of 8, 4, 4, 4 and 12, plus four dashes.
constexpr size_t kTextLength = 36;

// Reads `digits` hex digits at `pos`; false when one is not a hex digit.
bool ReadHex(const nstl::string& text, size_t pos, int digits, uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = StrProc::HexDigitValue(text.data()[pos + size_t(i)]);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        value = value << 4 | uint32_t(digit);
    }
    return true;
}

} // namespace

// The lowest byte comes first in the three numbers: 78 56 34 12 gives data1 0x12345678. The last
// eight bytes are copied in order.
Guid Guid::FromBytes(const uint8_t (&bytes)[16]) {
    Guid guid;
    guid.data1 =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    guid.data2 = uint16_t(bytes[4] | bytes[5] << 8);
    guid.data3 = uint16_t(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

void Guid::ToBytes(uint8_t (&bytes)[16]) const {
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(data1 >> (8 * i));
    bytes[4] = uint8_t(data2);
    bytes[5] = uint8_t(data2 >> 8);
    bytes[6] = uint8_t(data3);
    bytes[7] = uint8_t(data3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = data4[i];
}

nstl::string Guid::ToString(const Guid& guid) {
    // One more for the terminating zero that snprintf writes; the returned string leaves it out.
    char text[kTextLength + 1];
    std::snprintf(text, sizeof text, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", unsigned(guid.data1),
                  unsigned(guid.data2), unsigned(guid.data3), unsigned(guid.data4[0]),
                  unsigned(guid.data4[1]), unsigned(guid.data4[2]), unsigned(guid.data4[3]),
                  unsigned(guid.data4[4]), unsigned(guid.data4[5]), unsigned(guid.data4[6]),
                  unsigned(guid.data4[7]));
    return nstl::string(text, kTextLength);
}

Guid Guid::FromString(const nstl::string& text, bool* ok) {
    // Cleared up front, so each early return below reports failure without setting it again.
    if (ok)
        *ok = false;
    if (text.size() < kTextLength) {
        // The string's own checked access reports the first missing position.
        (void)text[std::ptrdiff_t(text.size())];
        return Guid();
    }
    Guid guid;
    uint32_t value = 0;
    if (!ReadHex(text, 0, 8, value))
        return Guid();
    guid.data1 = value;
    // Position 8 holds the first dash, so the next group starts at 9.
    if (!ReadHex(text, 9, 4, value))
        return Guid();
    guid.data2 = uint16_t(value);
    if (!ReadHex(text, 14, 4, value))
        return Guid();
    guid.data3 = uint16_t(value);
    // The eight bytes: two at 19-22, six at 24-35.
    static const size_t places[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        // The last pair starts at 34 and ends at 35, just inside the length checked above.
        if (!ReadHex(text, places[i], 2, value))
            return Guid();
        guid.data4[i] = uint8_t(value);
    }
    if (ok)
        *ok = true;
    return guid;
}
