#include "launcher/resources/PageArchive.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::uint32_t Read32(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    }
    return value;
}

std::uint16_t Read16(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                      (std::to_integer<unsigned>(bytes[at + 1]) << 8));
}

struct Entry {
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed = 0;
    std::uint32_t size = 0;
    std::uint32_t local = 0;
};

// The central directory of the carried archive; the end record must close the block exactly,
// which also says that the archive has no comment.
std::map<std::string, Entry> CentralDirectory(std::span<const std::byte> bytes) {
    std::map<std::string, Entry> entries;
    constexpr std::size_t endSize = 22;
    if (bytes.size() < endSize) {
        ADD_FAILURE() << "archive too small";
        return entries;
    }
    const std::size_t end = bytes.size() - endSize;
    EXPECT_EQ(Read32(bytes, end), 0x06054b50u) << "no end record at the very end";
    EXPECT_EQ(Read16(bytes, end + 20), 0u) << "archive comment";
    const std::uint16_t count = Read16(bytes, end + 10);
    std::size_t at = Read32(bytes, end + 16);
    for (std::uint16_t i = 0; i < count && at + 46 <= bytes.size(); ++i) {
        EXPECT_EQ(Read32(bytes, at), 0x02014b50u);
        Entry entry;
        entry.method = Read16(bytes, at + 10);
        entry.crc = Read32(bytes, at + 16);
        entry.packed = Read32(bytes, at + 20);
        entry.size = Read32(bytes, at + 24);
        entry.local = Read32(bytes, at + 42);
        const std::uint16_t nameLength = Read16(bytes, at + 28);
        const auto* name = reinterpret_cast<const char*>(bytes.data() + at + 46);
        entries.emplace(std::string(name, nameLength), entry);
        at += 46 + nameLength + Read16(bytes, at + 30) + Read16(bytes, at + 32);
    }
    return entries;
}

std::string Inflate(std::span<const std::byte> bytes, const Entry& entry) {
    const std::size_t data =
        entry.local + 30 + Read16(bytes, entry.local + 26) + Read16(bytes, entry.local + 28);
    std::string out(entry.size, '\0');
    if (entry.method == 0) {
        out.assign(reinterpret_cast<const char*>(bytes.data() + data), entry.size);
        return out;
    }
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data() + data));
    stream.avail_in = entry.packed;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(PageArchive, IsAZipWithoutCommentHoldingThePagesAndTheirLibraries) {
    const auto bytes = Resources::PageArchive();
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
    for (const auto& name : required) {
        EXPECT_TRUE(entries.count(name)) << name;
    }
}

TEST(PageArchive, EveryEntryUnpacksToItsRecordedSizeAndChecksum) {
    const auto bytes = Resources::PageArchive();
    const auto entries = CentralDirectory(bytes);
    ASSERT_FALSE(entries.empty());
    for (const auto& [name, entry] : entries) {
        EXPECT_TRUE(entry.method == 0 || entry.method == 8) << name << " method " << entry.method;
        const std::string content = Inflate(bytes, entry);
        EXPECT_EQ(content.size(), entry.size) << name;
        const auto crc =
            crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
        EXPECT_EQ(crc, entry.crc) << name;
    }
}

TEST(PageArchive, MainPageTalksThroughMessageProcAndAppCommands) {
    const auto bytes = Resources::PageArchive();
    const auto entries = CentralDirectory(bytes);
    const auto page = entries.find("Launcher/res/launcher.htm");
    ASSERT_NE(page, entries.end());
    const std::string html = Inflate(bytes, page->second);
    EXPECT_NE(html.find("width: 748px; height: 589px"), std::string::npos);
    const auto app = entries.find("HTMLResources/js/app.js");
    ASSERT_NE(app, entries.end());
    EXPECT_NE(Inflate(bytes, app->second).find("function MessageProc("), std::string::npos);
}

TEST(PageArchive, IsMountedUnderItsOwnName) {
    EXPECT_EQ(std::u16string(Resources::PageArchiveName), u"LauncherResources.pak");
}

} // namespace
