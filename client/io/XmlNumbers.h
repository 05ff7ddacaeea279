#pragma once

#include <cstddef>
#include <cstdint>

// The number forms of the XML chunk documents, read from a text that need not end with a zero byte.
// Only the leading number is read; what follows it is not checked. A number that the target type cannot
// hold is refused (false, the output untouched) rather than cut or wrapped.
namespace NXml {

// True for a first character "1", "T" or "t".
bool ParseChunkBool(const char* text, std::size_t length);
// "0x" and hexadecimal digits (the bit pattern of a `bits`-wide integer), or an optional "-" and decimal
// digits; no digits at all read as 0.
bool ParseChunkInt(const char* text, std::size_t length, int bits, std::int64_t* out);
// Optional "-", digits, optionally "." and digits, optionally "e" or "E" with an optional sign and
// digits. Values beyond the type's range are refused.
bool ParseChunkDouble(const char* text, std::size_t length, double* out);
bool ParseChunkFloat(const char* text, std::size_t length, float* out);

} // namespace NXml
