/*
 * Encrypts text with a form of the XXTEA block cipher and prints it as hexadecimal digits.
 * ScramblePassword makes a key from the current process id and calls ScrambleText, which packs the
 * text into 32-bit words, lets XxteaEncode encrypt them in place and prints the result.
 */
#include "gamebase/TeaCrypt.h"

#include "nstl/Report.h"
#include "platform/ProcessList.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace TeaCrypt {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

// Each step can be undone (xor with a shifted copy, multiplication by an odd number), so different
// seeds give different words.
std::uint32_t Mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// The mixing function over signed words: z >> 5 and y >> 3 keep the sign. Sums wrap as unsigned.
std::int32_t Mx(std::int32_t z, std::int32_t y, std::uint32_t sum, std::uint32_t keyWord) {
    const std::uint32_t uz = static_cast<std::uint32_t>(z);
    const std::uint32_t uy = static_cast<std::uint32_t>(y);
    // For z = -32 the signed shift gives 0xFFFFFFFF, where an unsigned one would give 0x07FFFFFF.
    const std::uint32_t left = static_cast<std::uint32_t>(z >> 5) ^ (uy << 2);
    const std::uint32_t right = static_cast<std::uint32_t>(y >> 3) ^ (uz << 4);
    return static_cast<std::int32_t>((left + right) ^ ((sum ^ uy) + (keyWord ^ uz)));
}

} // namespace

Key KeyFromProcessId(std::uint32_t processId) {
    Key key{};
    std::uint32_t seed = processId;
    for (std::uint32_t& word : key) {
        seed += kDelta;
        word = Mix(seed);
    }
    return key;
}

void XxteaEncode(const Key& key, std::int32_t* words, std::size_t count) {
    if (count < 2) {
        nstl::Report("GameBase/TeaCrypt", 42, "");
        return;
    }
    const std::size_t n = count;
    // Short inputs get more rounds: 2 words get 6 + 26 = 32, and 53 or more get 6.
    std::uint32_t rounds = static_cast<std::uint32_t>(6 + 52 / n);
    std::uint32_t sum = 0;
    std::int32_t z = words[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        for (std::size_t p = 0; p < n; ++p) {
            // For the last word this wraps to words[0], which this round has already changed, so
            // decoding has to undo the words in reverse order.
            const std::int32_t y = words[(p + 1) % n];
            const std::uint32_t k = key[(p & 3) ^ e];
            words[p] = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[p]) +
                                                 static_cast<std::uint32_t>(Mx(z, y, sum, k)));
            z = words[p];
        }
    }
}

nstl::wstring ScrambleText(const Key& key, const nstl::wstring& text) {
    // Rounds up, so 5 units take 3 words. Texts of up to 2 units are padded to the 2 words the
    // cipher needs.
    std::size_t n = (text.size() + 1) / 2;
    if (n < 2)
        n = 2;
    std::vector<std::int32_t> words(n, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        std::uint32_t word = static_cast<std::uint32_t>(words[i / 2]);
        // The first unit of a pair takes the low half: "AB" becomes 0x00420041.
        word |= (i % 2 == 0) ? unit : (unit << 16);
        words[i / 2] = static_cast<std::int32_t>(word);
    }
    XxteaEncode(key, words.data(), n);
    nstl::wstring result;
    char digits[9];
    for (const std::int32_t word : words) {
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(word)));
        for (const char* c = digits; *c != '\0'; ++c)
            result.push_back(static_cast<char16_t>(*c));
    }
    return result;
}

nstl::wstring ScramblePassword(const nstl::wstring& password) {
    return ScrambleText(KeyFromProcessId(static_cast<std::uint32_t>(platform::CurrentProcessId())), password);
}

} // namespace TeaCrypt
