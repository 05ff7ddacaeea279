#pragma once

// The printf-style engine behind StrFmt, for narrow (UTF-8) and wide (UTF-16) formats alike.
//
// Format texts written for the original platform must keep working, so the engine reads them with
// that platform's meaning: "%I64d"/"%I64u"/"%I64x" take a 64-bit integer, "%I32d" a 32-bit one and
// "%Iu" a size_t. Which width of text "%s" and "%c" take depends on the format's own width, as there:
//   narrow format: %s %c %hs %hc = narrow;   %S %C %ls %lc %ws %wc = UTF-16
//   wide format:   %s %c %ls %lc %ws %wc = UTF-16;   %S %C %hs %hc = narrow
// Text of the other width is transcoded (ill-formed pieces become U+FFFD). Numbers go through the
// C library's snprintf in the classic "C" locale, whatever locale the process or thread is in.
// "%n" is accepted and its argument skipped, but nothing is ever written through it: format texts
// must not be able to write to memory.

#include <cstdarg>
#include <cstddef>

namespace StrFmt::Engine {

// Formats into out, which has room for capacity units including the terminating NUL. Output that
// does not fit is cut; the result is always NUL-terminated when capacity > 0. Returns the units
// stored before the NUL.
std::size_t Format(char* out, std::size_t capacity, const char* format, va_list args);
std::size_t Format(char16_t* out, std::size_t capacity, const char16_t* format, va_list args);

} // namespace StrFmt::Engine
