/*
 * Checks how the fetched torrents and version file are written to disk. Each test fills a
 * RipPatchInfo through Info, saves into a fresh temporary folder and reads the result back. The
 * version file gets the closest look: a refused save must leave the old content, and neither
 * outcome may leave extra files. Free space is set through a process-wide source that
 * ExactFreeSpace occupies while it lives.
 */
#include "launcher/update/repair/RipPatchInfo.h"

#include "basic/StrProc.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using testing_support::TempDir;

class ExactFreeSpace final : public IFreeSpaceSource {
public:
    // An empty optional plays a disk whose free space cannot be read, which differs from having no
    // source set.
    explicit ExactFreeSpace(std::optional<std::uint64_t> bytes) : bytes(bytes) { SetFreeSpaceSource(this); }
    ~ExactFreeSpace() override { SetFreeSpaceSource(nullptr); }
    std::optional<std::uint64_t> FreeBytes(const nstl::string&) override { return bytes; }
    std::optional<std::uint64_t> bytes;
};

nstl::wstring Wide(const std::filesystem::path& path) {
    return StrProc::ToWide(path.string().c_str());
}

std::vector<char> Chars(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

// Names of everything below the folder, "/"-separated, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Folders are listed too, so a stray empty one shows up. The sort is needed because directory
    // iteration has no fixed order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

Strong<RipPatchInfo> Info() {
    Strong<RipPatchInfo> info(new RipPatchInfo);
    info->ripTorrentName = u"rips/game.torrent";
    info->ripTorrentBytes = Chars("RIP");
    info->launcherTorrentName = u"Launcher.torrent";
    info->launcherTorrentBytes = Chars("LAUNCHER");
    // A size of 1000 puts the limit of 1.3 times the size at exactly 1300 bytes.
    info->versionFileBytes = Chars(std::string(1000, 'v'));
    return info;
}

// Neither "Patches" nor "rips" exists beforehand, so saving has to create the folders on the way.
TEST(RipPatchInfoTest, TheTorrentsAreSavedUnderTheirNamesInsideTheFolder) {
    TempDir dir;
    Strong<RipPatchInfo> info = Info();
    ASSERT_TRUE(info->SaveRipTorrent(Wide(dir / "Patches/")));
    ASSERT_TRUE(info->SaveLauncherTorrent(Wide(dir / "Patches/")));
    EXPECT_EQ(TempDir::read(dir / "Patches/rips/game.torrent"), "RIP");
    EXPECT_EQ(TempDir::read(dir / "Patches/Launcher.torrent"), "LAUNCHER");
}

TEST(RipPatchInfoTest, TheVersionFileReplacesTheOldOneOnlyWhole) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> free;
        const char16_t* fileName;
        bool written;
    };
    // Free space must exceed 1.3 times the size: 1301 passes, 1300 does not. The last three cases
    // have no space limit set, so their refusal comes from the name alone.
    const Case cases[] = {
        {"room", std::nullopt, u"Profiles/game.version", true},
        {"just enough room", 1301, u"Profiles/game.version", true},
        {"1.3 times the size, not more", 1300, u"Profiles/game.version", false},
        {"free space unknown", 0, u"Profiles/game.version", false},
        {"name climbs out", std::nullopt, u"../game.version", false},
        {"absolute name", std::nullopt, u"/tmp/game.version", false},
        {"no name", std::nullopt, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("root/Profiles/game.version", "OLD");
        std::optional<ExactFreeSpace> space;
        // 0 stands for "unknown" in the table and becomes an empty optional here; std::nullopt in
        // the table means that no source is set at all.
        if (c.free)
            space.emplace(*c.free == 0 ? std::nullopt : c.free);
        Strong<RipPatchInfo> info = Info();
        EXPECT_EQ(info->SaveVersionFile(Wide(dir / "root/"), c.fileName), c.written);
        EXPECT_EQ(TempDir::read(dir / "root/Profiles/game.version"),
                  c.written ? std::string(1000, 'v') : std::string("OLD"));
        // No temporary is left beside it, and nothing lands outside the folder.
        EXPECT_EQ(Listing(dir.path()),
                  (std::vector<std::string>{"root", "root/Profiles", "root/Profiles/game.version"}));
    }
}

TEST(RipPatchInfoTest, AVersionFileIsWrittenWhereNoneWasBefore) {
    TempDir dir;
    Strong<RipPatchInfo> info = Info();
    // The backslash in the name acts as a folder separator, and the missing "Profiles" folder is
    // created. The slash is added because dir.path() is passed on without one.
    ASSERT_TRUE(info->SaveVersionFile(Wide(dir.path()) + u"/", u"Profiles\\game.version"));
    EXPECT_EQ(TempDir::read(dir / "Profiles/game.version"), std::string(1000, 'v'));
}

} // namespace
