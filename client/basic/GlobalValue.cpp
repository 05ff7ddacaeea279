/*
 * Builds setting values that carry a number and a text side by side, so either can be read
 * whatever the value was made from. The converting constructors funnel into the double one, which
 * formats the text, or the wide-string one, which parses the number.
 */
#include "basic/GlobalValue.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"

#include <climits>
#include <cmath>

namespace Global {

Value::Value() : kind(NONE), number(0.0), text(u"0") {}

Value::Value(bool value) : Value(value ? 1.0 : 0.0) {}

Value::Value(int value) : Value(static_cast<double>(value)) {}

Value::Value(float value) : Value(static_cast<double>(value)) {}

Value::Value(double value) : kind(NUMBER), number(value), text(StrProc::DoubleToWString(value)) {}

Value::Value(const nstl::wstring& value) : kind(STRING), number(StrProc::ParseDouble(value)), text(value) {}

Value::Value(const char16_t* value) : Value(nstl::wstring(value)) {}

Value::Value(const nstl::string& value) : Value(StrProc::ToWide(value)) {}

Value::Value(const char* value) : Value(nstl::string(value)) {}

bool Value::AsBool() const {
    return std::fabs(number) > 1e-8;
}

int Value::AsInt() const {
    // Range is settled before the cast, which is undefined for NaN and out-of-range doubles: 3e9
    // gives INT_MAX, -2.9 gives -2.
    if (std::isnan(number))
        return 0;
    if (number >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (number <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(number);
}

bool IsSingleLine(const nstl::wstring& text) {
    for (const char16_t c : text) {
        if (c == u'\n' || c == u'\r')
            return false;
    }
    return true;
}

} // namespace Global
