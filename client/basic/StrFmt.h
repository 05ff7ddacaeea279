#pragma once

// printf-style formatting into nstl strings.
//
// Format texts follow the C library's printf rules, read with the meanings the launcher's format
// texts were written for: "%I64d" takes a 64-bit integer, and in a narrow format "%S" or "%ls"
// takes UTF-16 text (in a wide format "%s" does, and "%S" takes narrow text). See
// basic/FormatEngine.h for the whole table. Numbers are always written in the classic "C" form.
//
// Two forms exist. Format / FormatW return a new string and may be used from any thread. The static
// forms write into a 64 KiB buffer of the calling thread and return its address: the text stays
// valid only until the same thread's next static-form call, so a caller that needs two such texts at
// once copies the first before making the second.

#include "nstl/String.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace StrFmt {

// Every formatting result is cut to this many characters.
inline constexpr std::size_t kMaxLength = 65535;
inline constexpr std::size_t kBufferSize = kMaxLength + 1;

nstl::string Format(const char* format, ...);
nstl::string VFormat(const char* format, va_list args);
nstl::wstring FormatW(const char16_t* format, ...);
nstl::wstring VFormatW(const char16_t* format, va_list args);

const char* FormatStatic(const char* format, ...);
const char* VFormatStatic(const char* format, va_list args);
// Makes the static buffer the empty text.
const char* ClearStatic();
// Copies at most kMaxLength characters of text into the static buffer.
const char* CopyStatic(const char* text);

} // namespace StrFmt

// a followed by b in the calling thread's static buffer. A combined length over the buffer is
// reported ("StrCpy2: too long strings!") and the result cut to kMaxLength characters.
const char* StrCpy2(const char* a, const char* b);
// a, the separator, then b in the static buffer; the same limit.
const char* StrCpy2(const char* a, char separator, const char* b);

namespace StrProc {

nstl::wstring Int64ToWString(int64_t value);
// "%g": 0.5 gives "0.5", 3 gives "3".
nstl::wstring DoubleToWString(double value);

} // namespace StrProc
