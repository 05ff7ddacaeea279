#pragma once

// The value of one named setting: nothing, a number or a text. A number keeps its "%g" text beside
// it and a text keeps the number it starts with, so a setting can be read in either form whatever
// it was set from.

#include "nstl/String.h"

#include <cstdint>

namespace Global {

struct Value {
    enum Kind : std::int32_t { NONE = 0, NUMBER = 1, STRING = 2 };

    std::int32_t kind;
    double number;
    nstl::wstring text;

    // NONE, which reads as false, 0 and "0".
    Value();
    Value(bool value);
    Value(int value);
    Value(float value);
    Value(double value);
    Value(const nstl::wstring& value);
    Value(const char16_t* value);
    // Narrow texts are UTF-8 and are widened first.
    Value(const nstl::string& value);
    Value(const char* value);

    Value(const Value&) = default;
    Value& operator=(const Value&) = default;

    // True when the absolute number exceeds 1e-8 (NaN reads as false).
    bool AsBool() const;
    // The number truncated toward zero, clamped to the int range; NaN gives 0.
    int AsInt() const;
};

// A text that may be stored in a configuration line: one line, so it has no CR and no LF.
bool IsSingleLine(const nstl::wstring& text);

} // namespace Global
