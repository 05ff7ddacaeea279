#pragma once

#include "nstl/String.h"

#include <cstdint>

// A GUID in the Windows layout: a 32-bit number, two 16-bit numbers and eight single bytes; in its
// 16-byte form the three numbers are little-endian.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    static Guid FromBytes(const uint8_t (&bytes)[16]);
    void ToBytes(uint8_t (&bytes)[16]) const;

    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hex.
    static nstl::string ToString(const Guid& guid);
    // Reads the 36-character form, hex digits of either case at their fixed places (the dashes are not
    // checked; anything after the 36th character is ignored). A text too short is reported as out of
    // bounds; it and a text with anything but a hex digit at a digit's place give the zero GUID, with
    // `ok` false.
    static Guid FromString(const nstl::string& text, bool* ok = nullptr);

    friend bool operator==(const Guid& a, const Guid& b) = default;
};
