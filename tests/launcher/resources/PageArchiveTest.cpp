/*
 * Takes the launcher's page archive as bytes and checks it with the helpers of ArchiveEntries.h,
 * from the outside in: the form of the container and the names it must hold, then the content of
 * each entry, then text inside two of them, and last the archive's name. Each test fetches what it
 * needs for itself, so they share no state and can run in any order.
 */
#include "launcher/resources/PageArchive.h"

#include "ArchiveEntries.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using archive_test::CentralDirectory;
using archive_test::Read32;
using archive_test::Unpack;

TEST(PageArchive, IsAZipWithoutCommentHoldingThePagesAndTheirLibraries) {
    const auto bytes = Resources::PageArchive();
    // Guards the read of the four signature bytes that follows.
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(Read32(bytes, 0), 0x04034b50u) << "starts with a local entry";
    const auto entries = CentralDirectory(bytes);
    const std::vector<std::string> required = {"Launcher/res/launcher.htm",
                                               "Launcher/res/Firewall.htm",
                                               "Launcher/res/FirewallPost.htm",
                                               "HTMLResources/js/lib/jquery.js",
                                               "HTMLResources/js/lib/jquery-ui.js",
                                               "HTMLResources/js/lib/jquery.mousewheel.js",
                                               "HTMLResources/js/lib/jquery.jscrollpane.js",
                                               "HTMLResources/css/lib/jquery.jscrollpane.css"};
    // Expectations, not assertions, so one run lists every missing name.
    for (const auto& name : required) {
        EXPECT_TRUE(entries.count(name)) << name;
    }
}

TEST(PageArchive, EveryEntryUnpacksToItsRecordedSizeAndChecksum) {
    const auto bytes = Resources::PageArchive();
    const auto entries = CentralDirectory(bytes);
    ASSERT_FALSE(entries.empty());
    for (const auto& [name, entry] : entries) {
        // Unpack takes whatever isn't stored for deflate, so other methods have to be reported
        // here.
        EXPECT_TRUE(entry.method == 0 || entry.method == 8) << name << " method " << entry.method;
        const std::string content = Unpack(bytes, entry);
        EXPECT_EQ(content.size(), entry.size) << name;
        // Raw inflate checks no checksum; this comparison is what proves the content.
        const auto crc =
            crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
        EXPECT_EQ(crc, entry.crc) << name;
    }
}

TEST(PageArchive, MainPageTalksThroughMessageProcAndAppCommands) {
    const auto bytes = Resources::PageArchive();
    const auto entries = CentralDirectory(bytes);
    const auto page = entries.find("Launcher/res/launcher.htm");
    // Has to stop the test: the next line dereferences the iterator.
    ASSERT_NE(page, entries.end());
    const std::string html = Unpack(bytes, page->second);
    // An exact text match, so even a change of spacing in the page's style fails here.
    EXPECT_NE(html.find("width: 748px; height: 589px"), std::string::npos);
    const auto app = entries.find("HTMLResources/js/app.js");
    ASSERT_NE(app, entries.end());
    EXPECT_NE(Unpack(bytes, app->second).find("function MessageProc("), std::string::npos);
}

TEST(PageArchive, IsMountedUnderItsOwnName) {
    // Wrapped in a string so that the characters are compared, not addresses.
    EXPECT_EQ(std::u16string(Resources::PageArchiveName), u"LauncherResources.pak");
}

} // namespace
