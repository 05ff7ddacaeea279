/*
 * Checks the conversions between a Guid, its 16 raw bytes and its 36-character text. One counting
 * byte sequence fixes the layout, generated bytes go through text and back, and malformed texts
 * must give the zero Guid and a false flag.
 */
#include "io/Guid.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string S(const nstl::string& s) {
    return std::string(s.c_str(), s.size());
}

// All bytes differ, so a swapped or misplaced one changes the result.
const uint8_t kCounting[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The first three groups are little-endian numbers: bytes 1, 2, 3, 4 print as 04030201. The last
// eight bytes print in their stored order.
TEST(Guid, TextOfTheWindowsLayout) {
    const Guid guid = Guid::FromBytes(kCounting);
    EXPECT_EQ(guid.data1, 0x04030201u);
    EXPECT_EQ(S(Guid::ToString(guid)), "04030201-0605-0807-090A-0B0C0D0E0F10");

    uint8_t bytes[16] = {};
    guid.ToBytes(bytes);
    EXPECT_EQ(std::string(bytes, bytes + 16), std::string(kCounting, kCounting + 16));
    EXPECT_EQ(S(Guid::ToString(Guid())), "00000000-0000-0000-0000-000000000000");
}

TEST(Guid, RoundTrips) {
    uint8_t bytes[16];
    for (int seed = 0; seed < 64; ++seed) {
        // The multiplier 101 is odd, so the 16 bytes of one seed all differ; they spread over low
        // and high values.
        for (int i = 0; i < 16; ++i)
            bytes[i] = uint8_t(seed * 37 + i * 101 + (seed & 1 ? 0xF0 : 0));
        const Guid guid = Guid::FromBytes(bytes);
        bool ok = false;
        EXPECT_EQ(Guid::FromString(Guid::ToString(guid), &ok), guid) << seed;
        EXPECT_TRUE(ok);
    }
}

TEST(Guid, ReadsEitherCaseAndIgnoresWhatFollows) {
    const Guid expected = Guid::FromBytes(kCounting);
    const char* texts[] = {
        "04030201-0605-0807-090A-0B0C0D0E0F10", "04030201-0605-0807-090a-0b0c0d0e0f10",
        "04030201-0605-0807-090A-0B0C0D0E0F10}trailing",
        "04030201x0605x0807x090Ax0B0C0D0E0F10", // the dashes are not checked
    };
    for (const char* text : texts) {
        bool ok = false;
        EXPECT_EQ(Guid::FromString(text, &ok), expected) << text;
        EXPECT_TRUE(ok) << text;
    }
}

// Only a text shorter than 36 characters is reported as out of bounds. A wrong character where a
// digit belongs, such as the dash in "06-5", fails without that report.
TEST(Guid, MalformedTextGivesTheZeroGuid) {
    testing_support::ReportCapture reports;
    const struct {
        const char* text;
        bool outOfBounds;
    } cases[] = {
        {"", true},
        {"04030201-0605-0807-090A-0B0C0D0E0F1", true}, // one digit short
        {"{04030201-0605-0807-090A-0B0C0D0E0F10}", false},
        {"04030201-0605-0807-090A-0B0C0D0E0FG0", false},
        {"0403020 -0605-0807-090A-0B0C0D0E0F10", false},
        {"04030201-06-5-0807-090A-0B0C0D0E0F10", false},
    };
    for (const auto& c : cases) {
        // Reports of the previous case would otherwise count for this one; ok starts as true so
        // that a false must come from the call.
        reports.clear();
        bool ok = true;
        EXPECT_EQ(Guid::FromString(c.text, &ok), Guid()) << c.text;
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(reports.contains("Getting out of bounds"), c.outOfBounds) << c.text;
    }
    // A text cut short inside a buffer: nothing past its end is read.
    const char buffer[] = "04030201-0605-0807-090A-0B0C0D0E0F10";
    // The 20 characters end one digit into the fourth group. The flag pointer may be left out.
    EXPECT_EQ(Guid::FromString(nstl::string(buffer, 20)), Guid());
}

} // namespace
