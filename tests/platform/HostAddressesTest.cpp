/*
 * Checks that numeric addresses resolve to exactly one entry with the most significant byte first,
 * so that ::1 has its 1 in byte 15, and that an empty name gives none.
 */
#include "platform/HostAddresses.h"

#include <gtest/gtest.h>

namespace {

using platform::HostAddress;

TEST(HostAddressesTest, NumericAddressesResolveToThemselvesInNetworkOrder) {
    HostAddress v4;
    v4.bytes = {127, 0, 0, 1};
    EXPECT_EQ(platform::ResolveHost("127.0.0.1"), std::vector<HostAddress>{v4});

    HostAddress v6;
    v6.v6 = true;
    v6.bytes[15] = 1;
    EXPECT_EQ(platform::ResolveHost("::1"), std::vector<HostAddress>{v6});
}

TEST(HostAddressesTest, NoNameResolvesToNoAddress) {
    EXPECT_TRUE(platform::ResolveHost("").empty());
}

} // namespace
