#pragma once

// Transcoding between UTF-16 code units and UTF-8 bytes over plain buffers. The string-level
// conversions of StrProc and the wide parts of StrFmt are built on these.
//
// Two rules exist because the callers want two different things:
// - Strict: the first ill-formed or cut-off sequence stops the conversion. The output keeps what was
//   converted before it and the caller learns why it stopped. Readers of documents (XML) use this so a
//   damaged file is noticed instead of silently altered.
// - Replacing: every ill-formed piece becomes U+FFFD and the conversion goes on to the end. A lone
//   surrogate is one piece; in UTF-8 a maximal prefix of a well-formed sequence (or a single byte that
//   cannot start one) is one piece. This is what the code-page conversions use: they never fail.
//
// No function writes more than the capacity it is given. With the replacing rule 3 bytes per UTF-16
// unit, and 1 unit per UTF-8 byte, are always enough.

#include <cstddef>

namespace StrConvert {

enum class Result {
    Ok,
    SourceExhausted, // the input ends inside a sequence (or after a high surrogate)
    SourceIllegal,   // an ill-formed sequence or a lone surrogate
    TargetExhausted, // the output buffer is too small for the next code point
};

struct Progress {
    Result result;
    std::size_t read;    // input units consumed (up to the failing position)
    std::size_t written; // output units produced
};

inline constexpr char16_t kReplacement = 0xFFFD;

// Bytes a UTF-16 text needs in UTF-8 under the replacing rule.
std::size_t Utf8LengthReplacing(const char16_t* in, std::size_t count);
// Units a UTF-8 text needs in UTF-16 under the replacing rule.
std::size_t Utf16LengthReplacing(const char* in, std::size_t count);

Progress Utf16ToUtf8Strict(const char16_t* in, std::size_t count, char* out, std::size_t capacity);
Progress Utf8ToUtf16Strict(const char* in, std::size_t count, char16_t* out, std::size_t capacity);

// Converts as much as fits. A code point that does not fit whole is left out, so the output is
// always well-formed; `read` tells where the conversion stopped.
Progress Utf16ToUtf8Replacing(const char16_t* in, std::size_t count, char* out, std::size_t capacity);
Progress Utf8ToUtf16Replacing(const char* in, std::size_t count, char16_t* out, std::size_t capacity);

// One step of the decoders, for callers that stream code points themselves (the formatter).
struct Decoded {
    char32_t codePoint; // kReplacement for an ill-formed piece
    std::size_t length; // input units taken, at least 1
    Result result;      // Ok, SourceExhausted or SourceIllegal
};
Decoded DecodeUtf16(const char16_t* in, std::size_t count);
Decoded DecodeUtf8(const char* in, std::size_t count);

// Encodes one code point (no surrogate values); returns the units written (1-4 bytes, 1-2 units).
std::size_t EncodeUtf8(char32_t codePoint, char* out);
std::size_t EncodeUtf16(char32_t codePoint, char16_t* out);

} // namespace StrConvert
