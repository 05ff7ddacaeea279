#pragma once

// MD5 message digest (RFC 1321) in the three-call form: init, update any number of times, final.
// The digest stays in the context after MD5Final, which does not clear the rest of the context.

#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t bits[2];   // bits hashed so far, low word first (modulo 2^64)
    uint32_t state[4];  // A, B, C, D
    uint8_t buffer[64]; // start of the block not yet transformed
    uint8_t digest[16]; // filled by MD5Final
};

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* bytes, size_t length);
void MD5Final(MD5Context& context);
