/*
 * Checks the range functions on plain arrays: LowerBound against fixed positions and
 * std::lower_bound, and the copies and Fill by the array's contents and the returned pointers.
 */
#include "nstl/Algorithm.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The expected index is that of the first element not less than the value: 3 gives 2, the first of
// three equals, and 2147483647 gives 7, the end.
TEST(LowerBound, FirstElementNotLess) {
    const std::int32_t sorted[] = {-5, 1, 3, 3, 3, 8, 2000000000};
    const std::int32_t* end = sorted + 7;
    struct Case {
        std::int32_t value;
        std::ptrdiff_t index;
    } const cases[] = {{-2147483647 - 1, 0}, {-5, 0},        {0, 1}, {1, 1}, {3, 2}, {4, 5}, {8, 5}, {9, 6},
                       {2000000000, 6},      {2147483647, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(nstl::LowerBound(sorted, end, c.value) - sorted, c.index) << c.value;
    EXPECT_EQ(nstl::LowerBound(sorted, sorted, 3), sorted) << "empty range";
}

TEST(LowerBound, AgreesWithTheStandardOnEverySize) {
    for (int n = 0; n < 40; ++n) {
        std::vector<std::int32_t> v;
        // Gives 0, 0, 0, 2, 2, 2, 4 and so on, so the search meets runs of equal elements and odd
        // values that are absent.
        for (int i = 0; i < n; ++i)
            v.push_back(i / 3 * 2);
        for (int value = -1; value < n; ++value) {
            const auto* got = nstl::LowerBound(v.data(), v.data() + v.size(), value);
            const auto want = std::lower_bound(v.begin(), v.end(), value) - v.begin();
            EXPECT_EQ(got - v.data(), want) << "n=" << n << " value=" << value;
        }
    }
}

TEST(RangeCopies, CopyBackwardHandlesOverlapUpward) {
    int a[] = {1, 2, 3, 4, 5, 0, 0};
    // The destination starts inside the source, so copying must run from the back or 4 and 5 would
    // be overwritten before they are read. The result is the start of the destination.
    EXPECT_EQ(nstl::CopyBackward(a, a + 5, a + 7), a + 2);
    const int shifted[] = {1, 2, 1, 2, 3, 4, 5};
    EXPECT_TRUE(std::equal(a, a + 7, shifted));
    // Moving down, the front-to-back order is the right one, and the result is the end of the
    // destination.
    EXPECT_EQ(nstl::Copy(a + 2, a + 7, a), a + 5);
    const int back[] = {1, 2, 3, 4, 5, 4, 5};
    EXPECT_TRUE(std::equal(a, a + 7, back));
    nstl::Fill(a, a + 3, 9);
    EXPECT_EQ(a[0] + a[1] + a[2], 27);
    EXPECT_EQ(a[3], 4);
}

} // namespace
