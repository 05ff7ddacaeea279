/*
 * Pins how version texts are ordered, parsed and held process-wide. CompareVersions gives -1, 0 or
 * 1; a text that ParseVersion refuses counts as version 0, and missing trailing pieces count as 0.
 * The last test sets the shared server and prepatch texts and puts them back to empty, since later
 * tests in the process would see them.
 */
#include "gamebase/VersionCompare.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionCompareTest, OrderTable) {
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.2", "1.2.0.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1.2a", "1.2", 0},
        {"1..2", "0", 0},
        {"1..2", "0.1", -1},
        {"-1", "0", -1},
        {"", "0", 0},
        {"abc", "0", 0},
        {"", "abc", 0},
        {"", "0.1", -1},
        {"abc", "0.1", -1},
        {" 7.1", "7.1", 0},
        {"+3", "3", 0},
        {"2.0.1", "2.0.0.9", 1},
        // Pieces beyond 32 bits saturate instead of wrapping into small or negative numbers.
        {"1.99999999999", "1.2147483646", 1},
        {"1.99999999999", "1.2147483647", 0},
        {"1.-99999999999", "1.-2147483647", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the sides must flip the sign; a result of 0 stays 0.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.result) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(VersionCompareTest, ParseAppendsOrEmpties) {
    nstl::vector<int> parts;
    // The 42 is there before the call, which shows that a successful parse appends and a failed
    // one also drops what was there.
    parts.push_back(42);
    EXPECT_TRUE(ParseVersion("3.14.0", parts));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], 42);
    EXPECT_EQ(parts[1], 3);
    EXPECT_EQ(parts[2], 14);
    EXPECT_EQ(parts[3], 0);
    EXPECT_FALSE(ParseVersion("3..1", parts));
    EXPECT_TRUE(parts.empty());
    EXPECT_FALSE(ParseVersion("3.x", parts));
    EXPECT_FALSE(ParseVersion("", parts));
}

TEST(VersionCompareTest, ServerVersionIsTheProcessWideText) {
    ServerGameVersion() = "";
    EXPECT_EQ(CompareWithServerVersion("0.0"), 0);
    EXPECT_EQ(CompareWithServerVersion("junk"), 0);
    ServerGameVersion() = "2.5.1";
    EXPECT_EQ(CompareWithServerVersion("2.5.1"), 0);
    // The sign is the argument's side: 2.5 is below the server's 2.5.1, and 2.10 is above it since
    // 10 > 5.
    EXPECT_EQ(CompareWithServerVersion("2.5"), -1);
    EXPECT_EQ(CompareWithServerVersion("2.10"), 1);
    ServerGameVersion() = "";
    PrepatchVersion() = "3.0";
    EXPECT_STREQ(PrepatchVersion().c_str(), "3.0");
    PrepatchVersion() = "";
}

} // namespace
