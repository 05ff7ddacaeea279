/*
 * Checks the block cipher and the text scrambling of gamebase/TeaCrypt.h against a second
 * implementation kept in the test. ReferenceEncode is first held against known vectors with
 * unsigned shifts; switched to signed shifts, it then gives the words that XxteaEncode and
 * ScrambleText have to produce. The other tests pin the edges: too few words, the length of the
 * scrambled text, and keys that depend on the process id.
 */
#include "gamebase/TeaCrypt.h"

#include "support/ReportCapture.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TeaCrypt::Key;

// The published block cipher written out from its description, with a switch for how the two right
// shifts treat the top bit.
void ReferenceEncode(const Key& key, std::vector<std::uint32_t>& v, bool signedShifts) {
    // n must not be 0: v[n - 1] and 52 / n both rely on it. Short inputs get more rounds: 2 words
    // make 6 + 26 = 32 rounds, 5 words make 6 + 10 = 16.
    const std::size_t n = v.size();
    auto shr = [signedShifts](std::uint32_t x, int bits) -> std::uint32_t {
        // The signed shift copies the top bit: 0x80000000 >> 5 is 0xFC000000 here and 0x04000000
        // below. Words with a clear top bit come out the same either way.
        if (signedShifts)
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> bits);
        return x >> bits;
    };
    std::uint32_t sum = 0;
    std::uint32_t z = v[n - 1];
    for (std::size_t round = 0; round < 6 + 52 / n; ++round) {
        sum += 0x9E3779B9u;
        const std::uint32_t e = (sum >> 2) & 3;
        for (std::size_t p = 0; p < n; ++p) {
            // The modulo wraps the last word's neighbour to v[0], which this round has already
            // changed. z likewise carries the last word over into the next round, so the order of
            // the updates is part of the result.
            const std::uint32_t y = v[(p + 1) % n];
            const std::uint32_t mx =
                ((shr(z, 5) ^ (y << 2)) + (shr(y, 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            v[p] += mx;
            z = v[p];
        }
    }
}

std::vector<std::uint32_t> Encode(const Key& key, std::vector<std::uint32_t> words) {
    // XxteaEncode works in place on signed words; going to int32 and back keeps the bits, so
    // results compare directly with the reference's unsigned ones.
    std::vector<std::int32_t> signedWords(words.begin(), words.end());
    TeaCrypt::XxteaEncode(key, signedWords.data(), signedWords.size());
    return std::vector<std::uint32_t>(signedWords.begin(), signedWords.end());
}

TEST(XxteaEncode, TheReferenceMeetsThePublishedVectors) {
    struct Case {
        Key key;
        std::vector<std::uint32_t> plain;
        std::vector<std::uint32_t> cipher;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x053704ABu, 0x575D8C80u}},
        {{0, 0, 0, 0}, {0x01020304u, 0x05060708u}, {0xE6911910u, 0x0C35DCDAu}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> words = c.plain;
        ReferenceEncode(c.key, words, false);
        EXPECT_EQ(words, c.cipher);
    }
}

// Equality with the signed reference alone would not show that the shifts matter for these inputs,
// so the textbook result must differ as well.
TEST(XxteaEncode, ShiftsKeepTheSignAndSoDifferFromThePublishedCipher) {
    const Key keys[] = {{0, 0, 0, 0}, {0x00112233u, 0x44556677u, 0x8899AABBu, 0xCCDDEEFFu}};
    const std::vector<std::uint32_t> inputs[] = {
        {0, 0},
        {0x80000000u, 0xFFFFFFFFu},
        {0x01020304u, 0x05060708u, 0x090A0B0Cu},
        {0xDEADBEEFu, 0x8BADF00Du, 0x7FFFFFFFu, 0x80000001u, 0x12345678u},
    };
    for (const Key& key : keys) {
        for (const std::vector<std::uint32_t>& input : inputs) {
            std::vector<std::uint32_t> signedReference = input;
            ReferenceEncode(key, signedReference, true);
            std::vector<std::uint32_t> textbook = input;
            ReferenceEncode(key, textbook, false);
            const std::vector<std::uint32_t> ours = Encode(key, input);
            EXPECT_EQ(ours, signedReference);
            EXPECT_NE(ours, textbook);
        }
    }
}

TEST(XxteaEncode, FewerThanTwoWordsAreReportedAndLeftAlone) {
    testing_support::ReportCapture capture;
    std::int32_t word = 1234;
    TeaCrypt::XxteaEncode({1, 2, 3, 4}, &word, 1);
    EXPECT_EQ(word, 1234);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].source, "GameBase/TeaCrypt");
    EXPECT_EQ(capture.entries()[0].line, 42u);
}

TEST(ScrambleText, LengthFollowsThePackedWordCount) {
    const struct {
        std::u16string text;
        // Two 16-bit units fill a word and a word prints as 8 digits. Five units need 3 words, so
        // 24 digits; shorter texts, the empty one too, still give 16, since the cipher needs at
        // least two words.
        std::size_t characters;
    } cases[] = {{u"", 16}, {u"a", 16}, {u"ab", 16}, {u"abc", 16}, {u"abcd", 16}, {u"abcde", 24}};
    const Key key = TeaCrypt::KeyFromProcessId(4242);
    for (const auto& c : cases) {
        const nstl::wstring scrambled = TeaCrypt::ScrambleText(key, nstl::wstring(c.text.c_str()));
        EXPECT_EQ(scrambled.size(), c.characters) << c.text.size();
        for (char16_t ch : scrambled)
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F'));
    }
}

TEST(ScrambleText, PacksUnitsLittleEndianAndPrintsEachWordInUpperHex) {
    const Key key = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
    // "\u00e9A\u4e2d": units 0x00E9, 0x0041, 0x4E2D -> words 0x004100E9, 0x00004E2D.
    std::vector<std::uint32_t> words = {0x004100E9u, 0x00004E2Du};
    ReferenceEncode(key, words, true);
    // Two words of 8 digits and the terminating null.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%08X%08X", words[0], words[1]);
    const nstl::wstring scrambled = TeaCrypt::ScrambleText(key, nstl::wstring(u"\u00e9A\u4e2d"));
    std::string narrow;
    for (char16_t ch : scrambled)
        narrow.push_back(static_cast<char>(ch));
    EXPECT_EQ(narrow, expected);
}

TEST(KeyFromProcessId, DifferentProcessesGetDifferentKeys) {
    EXPECT_EQ(TeaCrypt::KeyFromProcessId(100), TeaCrypt::KeyFromProcessId(100));
    EXPECT_NE(TeaCrypt::KeyFromProcessId(100), TeaCrypt::KeyFromProcessId(101));
    EXPECT_NE(TeaCrypt::ScrambleText(TeaCrypt::KeyFromProcessId(100), nstl::wstring(u"secret")),
              TeaCrypt::ScrambleText(TeaCrypt::KeyFromProcessId(101), nstl::wstring(u"secret")));
}

} // namespace
