/*
 * Checks how a vfs URL becomes the resource paths to try, in order, and how a path's extension
 * selects the MIME type. The lookup table covers both accepted URLs and refused ones, where no
 * path at all may come back.
 */
#include "platform/gui/VfsRequest.h"

#include <gtest/gtest.h>

using namespace page_host;

namespace {

struct LookupCase {
    const char* url;
    std::vector<std::string> paths; // empty: refused
};

class VfsLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(VfsLookupTest, TriesHostAndPathThenPath) {
    const LookupCase& c = GetParam();
    const auto paths = VfsLookupPaths(c.url);
    // A refusal has to be nullopt; an optional holding an empty list would fail.
    if (c.paths.empty()) {
        EXPECT_FALSE(paths.has_value()) << c.url;
    } else {
        ASSERT_TRUE(paths.has_value()) << c.url;
        EXPECT_EQ(*paths, c.paths) << c.url;
    }
}

// The host counts as a first folder and is then left out, giving two candidates;
// "vfs:/img/logo.png" has no host and gives one. Query and fragment are cut off, escapes are
// decoded before the path is checked (so "%2e%2e" is refused like ".."), and "." and doubled
// slashes inside the path collapse. A doubled slash right after the host is refused, since the
// path without the host would then be absolute.
INSTANTIATE_TEST_SUITE_P(
    Urls, VfsLookupTest,
    ::testing::Values(
        LookupCase{"vfs://Launcher/res/launcher.htm", {"Launcher/res/launcher.htm", "res/launcher.htm"}},
        // A root-relative reference of the page, as the engine resolves it.
        LookupCase{"vfs://Launcher/HTMLResources/js/jquery.js",
                   {"Launcher/HTMLResources/js/jquery.js", "HTMLResources/js/jquery.js"}},
        LookupCase{"VFS://Launcher/a.css?jsv=2#top", {"Launcher/a.css", "a.css"}},
        LookupCase{"vfs:/img/logo.png", {"img/logo.png"}},
        LookupCase{"vfs://Launcher/res/my%20page.htm", {"Launcher/res/my page.htm", "res/my page.htm"}},
        LookupCase{"vfs://Launcher/res/./a//b.htm", {"Launcher/res/a/b.htm", "res/a/b.htm"}},
        LookupCase{"vfs://Launcher/res/../../etc/passwd", {}},
        LookupCase{"vfs://Launcher/res/%2e%2e/secret", {}}, LookupCase{"vfs://Launcher/res\\..\\secret", {}},
        LookupCase{"vfs://Launcher//etc/passwd", {}}, LookupCase{"vfs://Launcher/%2Fetc/passwd", {}},
        LookupCase{"vfs://Launcher/c:/windows/x", {}}, LookupCase{"vfs://../etc/passwd", {}},
        LookupCase{"vfs://Launcher/a%00.htm", {}}, LookupCase{"vfs://Launcher/", {}},
        LookupCase{"http://Launcher/res/launcher.htm", {}}));

// The dot in "res.d/noextension" belongs to the folder, so the file has no extension and gets the
// same fallback type as an unknown one.
TEST(VfsRequestTest, MimeTypeFollowsTheExtensionInAnyCase) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"res/launcher.htm", "text/html"},
        {"res/PAGE.HTML", "text/html"},
        {"js/jquery.js", "text/javascript"},
        {"css/Main.CSS", "text/css"},
        {"img/logo.png", "image/png"},
        {"img/a.Gif", "image/gif"},
        {"img/b.jpeg", "image/jpeg"},
        {"res.d/noextension", "application/octet-stream"},
        {"archive.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VfsMimeType(c.path), c.type) << c.path;
    }
}

} // namespace
