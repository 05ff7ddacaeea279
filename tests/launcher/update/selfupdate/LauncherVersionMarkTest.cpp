// A launcher's own version text found in its bytes, whatever the blocks they come in.

#include "launcher/update/selfupdate/LauncherVersionMark.h"

#include "launcher/step/VersionMark.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::TempDir;

// Taken from the same macro the launcher's code uses, so the test can't drift from the mark the
// reader looks for.
const std::string kMark = LAUNCHER_VERSION_MARK;

// Lays out the bytes as the reader expects them: the mark, the version text, then one zero byte
// that ends it. The zero is added as a counted string because appending the literal "\0" would add
// nothing.
std::string Marked(const std::string& version) {
    return kMark + version + std::string(1, '\0');
}

struct MarkCase {
    const char* name;
    std::string bytes;
    const char* version;
};

class LauncherVersionMarkTest : public testing::TestWithParam<MarkCase> {};

// Every block size from one byte up: a mark or its text split between blocks is found all the same.
TEST_P(LauncherVersionMarkTest, FoundInAnyBlocks) {
    const MarkCase& c = GetParam();
    // The last round uses a block one byte larger than the data, so the whole text also arrives in
    // a single Feed.
    for (std::size_t block = 1; block <= c.bytes.size() + 1; ++block) {
        // The reader carries its state from one Feed to the next, so each block size needs a fresh
        // one.
        LauncherVersionMarkReader reader;
        for (std::size_t at = 0; at < c.bytes.size(); at += block)
            reader.Feed(c.bytes.data() + at, std::min(block, c.bytes.size() - at));
        ASSERT_STREQ(reader.Version().c_str(), c.version) << "blocks of " << block;
    }
}

// The cases pin the limits: a text of 64 characters is a version, one of 65 is not. Equal texts
// behind two marks still count as one version, while 1.1 and 1.2 together give the empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherVersionMarkTest,
    testing::Values(MarkCase{"alone", Marked("1.0.2"), "1.0.2"},
                    MarkCase{"amongData",
                             "\x7f"
                             "ELF" +
                                 std::string(300, 'x') + Marked("2.10") + "tail",
                             "2.10"},
                    // The reading program's own copy of the mark has no text behind it.
                    MarkCase{"theBareMarkIsNoVersion", kMark + std::string(1, '\0') + Marked("1.1"), "1.1"},
                    MarkCase{"sameVersionTwice", Marked("1.1") + "data" + Marked("1.1"), "1.1"},
                    MarkCase{"twoVersionsTellNone", Marked("1.1") + Marked("1.2"), ""},
                    MarkCase{"noMark", std::string(500, 'a'), ""}, MarkCase{"unended", kMark + "1.2.3", ""},
                    MarkCase{"blankInTheText", Marked("1 2"), ""},
                    MarkCase{"textTooLong", Marked(std::string(65, '1')), ""},
                    MarkCase{"longestText", Marked(std::string(64, '1')),
                             "1111111111111111111111111111111111111111111111111111111111111111"},
                    MarkCase{"markInsideAnOverlongText", kMark + std::string(70, '9') + Marked("3.0"),
                             "3.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LauncherVersionMarkFileTest, ReadsTheWholeFile) {
    TempDir dir;
    // The mark lies 200,000 bytes in with 100,000 more behind it, so looking only near either end
    // of the file would miss it.
    dir.write("Launcher.exe", std::string(200000, 'z') + Marked("4.5") + std::string(100000, 'z'));
    EXPECT_STREQ(ReadLauncherVersionMark((dir / "Launcher.exe").string().c_str()).c_str(), "4.5");
    // A missing file gives the same empty text as a file without a mark.
    EXPECT_STREQ(ReadLauncherVersionMark((dir / "missing").string().c_str()).c_str(), "");
}

} // namespace
