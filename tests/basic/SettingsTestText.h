#pragma once

// Text helpers shared by the settings tests: readable comparisons of the own strings.

#include "basic/StrProc.h"
#include "nstl/String.h"

#include <string>

namespace settings_test {

inline std::string Narrow(const nstl::wstring& text) {
    return std::string(StrProc::ToAnsi(text).c_str());
}

inline nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str(), text.size()));
}

} // namespace settings_test
