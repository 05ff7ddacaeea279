/*
 * Builds small device trees in a temporary directory and checks that the launch token is the
 * uppercase MD5 of a text made of a ten-minute period number and the sorted device identifiers.
 * The clock is passed in as a function, so each test picks its own time. The expected digests come
 * from OpenSSL, so an error in LaunchToken's own hashing cannot cancel itself out.
 */
#include "gamebase/LaunchToken.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string OpenSslMd5Upper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char byte = digest[i];
        // Two digits for each byte keep a leading zero, so 0x0A gives 0A. The third char of pair
        // holds the terminating null.
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

std::string Text(const nstl::string& text) {
    return std::string(text.c_str(), text.size());
}

TEST(Md5HexUpper, MatchesAnIndependentDigestInBothCases) {
    // The last input is 203 bytes, more than three MD5 blocks of 64, and ends in a control
    // character and a byte above 0x7F.
    const std::string inputs[] = {"", "abc", std::string(200, 'x') + "\n\x01\xff"};
    for (const std::string& input : inputs) {
        const std::string upper = OpenSslMd5Upper(input);
        EXPECT_EQ(Text(LaunchToken::Md5HexUpper(input.data(), input.size())), upper);
        std::string lower = upper;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(Text(LaunchToken::Md5HexUpper(input.data(), input.size(), true)), lower);
    }
}

struct FakeSys {
    TempDir dir;
    void Device(const std::string& bus, const std::string& name, const std::string& content) {
        dir.write(fs::path("bus") / bus / "devices" / name / "modalias", content);
    }
};

TEST(LaunchToken, DigestsThePeriodAndTheSortedIdentifiers) {
    FakeSys sys;
    sys.Device("pci", "0000:00:02.0", "pci:v00008086d00003E92\nsecond line ignored\n");
    sys.Device("usb", "1-1", "usb:v046Dp0825d0012\n");
    sys.Device("usb", "1-2", "");                              // empty: skipped
    sys.dir.write("bus/usb/devices/1-3/other", "no modalias"); // nothing to read: skipped
    sys.Device("acpi", "PNP0A08:00", "acpi:PNP0A08:PNP0A03:");
    // 1765000123 divided by 600 is 2941666 with 523 seconds left over, and those are dropped.
    const std::time_t now = 1'765'000'123; // period 2941666
    // The devices were added as pci, usb, acpi and come out sorted. Newlines stand between the
    // parts, with none after the last.
    const std::string expectedText =
        "2941666\nacpi:PNP0A08:PNP0A03:\npci:v00008086d00003E92\nusb:v046Dp0825d0012";
    EXPECT_EQ(LaunchToken::TokenText(now, LaunchToken::DeviceIdentifiers(sys.dir.path())), expectedText);
    EXPECT_EQ(Text(LaunchToken::BuildLaunchToken(sys.dir.path(), [&] { return now; })),
              OpenSslMd5Upper(expectedText));
}

TEST(LaunchToken, SamePeriodSameTokenNextPeriodAnother) {
    FakeSys sys;
    sys.Device("pci", "a", "pci:one");
    auto at = [&](std::time_t t) {
        return Text(LaunchToken::BuildLaunchToken(sys.dir.path(), [t] { return t; }));
    };
    // 600000 and 600599 both fall in period 1000, while 600600 begins period 1001.
    EXPECT_EQ(at(600 * 1000), at(600 * 1000 + 599));
    EXPECT_NE(at(600 * 1000 + 599), at(600 * 1001));
}

TEST(LaunchToken, AnUnreadableDeviceTreeGivesTheTokenOfThePeriodAlone) {
    TempDir empty;
    // The directory does not exist. 6000 seconds is period 10, and with no identifiers no newline
    // follows the number.
    EXPECT_EQ(Text(LaunchToken::BuildLaunchToken(empty / "missing", [] { return std::time_t{6000}; })),
              OpenSslMd5Upper("10"));
}

TEST(LaunchToken, UnreadableModaliasIsSkipped) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    FakeSys sys;
    sys.Device("pci", "a", "pci:readable");
    sys.Device("pci", "b", "pci:hidden");
    // The file exists but cannot be opened, unlike the device without a modalias in the first
    // token test.
    fs::permissions(sys.dir / "bus/pci/devices/b/modalias", fs::perms::none);
    EXPECT_EQ(LaunchToken::DeviceIdentifiers(sys.dir.path()), std::vector<std::string>{"pci:readable"});
}

} // namespace
