/*
 * Checks an MD5 implementation against known digests and against itself. Each digest is made by
 * MD5Init, then MD5Update for the input, then MD5Final, which leaves sixteen bytes in the context.
 * DigestInPieces runs that sequence with a chosen way of cutting the input, and Digest is the
 * uncut case. Both return lowercase hex, so a failed comparison prints readable text.
 */
#include "io/Md5.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t (&digest)[16]) {
    std::string text;
    // Two digits and the terminating zero. The "%02x" below keeps a leading zero, so 0x0c gives
    // "0c" and the text is always 32 characters long.
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string DigestInPieces(const std::string& input, const std::vector<size_t>& pieces) {
    MD5Context context;
    MD5Init(context);
    size_t at = 0;
    // The sizes are used in turn, over and over, and the last piece is cut to what is left. For
    // 1000 bytes and {55, 9, 200}, three rounds take 792, then come 55, 9 and the remaining 144.
    // An empty input makes no MD5Update call at all. A list needs at least one size above zero, or
    // the loop would not end.
    for (size_t i = 0; at < input.size(); ++i) {
        const size_t take =
            std::min(pieces.empty() ? input.size() : pieces[i % pieces.size()], input.size() - at);
        MD5Update(context, input.data() + at, take);
        at += take;
    }
    MD5Final(context);
    return Hex(context.digest);
}

std::string Digest(const std::string& input) {
    return DigestInPieces(input, {});
}

struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcTestSuite) {
    for (const auto& v : kRfcVectors)
        EXPECT_EQ(Digest(v.input), v.digest) << "input \"" << v.input << "\"";
}

TEST(Md5, PaddingAroundTheBlockBoundary) {
    // 55 bytes leave room for the 0x80 byte and the length in one block; 56 and 63 need a second block;
    // 64 fills a block exactly. Digests computed independently (md5sum).
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"}, {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"}, {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Digest(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Md5, PiecesOfAnyLengthGiveTheSameDigest) {
    std::string input;
    // The characters repeat every 75 bytes, which does not line up with the 64-byte block, so
    // swapped or repeated blocks would change the digest.
    for (int i = 0; i < 1000; ++i)
        input += char('0' + i * 7 % 75);
    const std::string whole = Digest(input);
    const std::vector<std::vector<size_t>> splits = {{1},  {3},      {63},         {64},
                                                     {65}, {1, 127}, {55, 9, 200}, {0, 5}};
    for (const auto& split : splits)
        EXPECT_EQ(DigestInPieces(input, split), whole) << "pieces of " << split[0];
}

TEST(Md5, MillionAs) {
    const std::string input(1000000, 'a');
    EXPECT_EQ(DigestInPieces(input, {4096}), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalKeepsTheDigestInTheContext) {
    MD5Context context;
    MD5Init(context);
    MD5Update(context, "abc", 3);
    MD5Final(context);
    const std::string first = Hex(context.digest);
    // The count is still there after the final step: the bits hashed so far include the padding.
    EXPECT_EQ(first, "900150983cd24fb0d6963f7d28e17f72");
    // Three bytes are padded to one block: 64 * 8 = 512 bits.
    EXPECT_EQ(context.bits[0], 512u);
    EXPECT_EQ(context.bits[1], 0u);
}

} // namespace
