#include "io/FileTree.h"

#include "support/PlayerRights.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::PlayerRights;
using testing_support::TempDir;

nstl::string Path(const fs::path& path) {
    return nstl::string(path.string().c_str());
}

// A folder of another user is closed to a player, and so is every folder that would be made inside
// it; the player's own folders, made or to be made, are open. Nothing is left behind by the look.
TEST(FileTreeTest, AFolderCanBeChangedOnlyWhereTheAccountMayWrite) {
    TempDir dir;
    fs::create_directories(dir / "own");
    fs::create_directories(dir / "theirs/inner");
    PlayerRights player;
    if (!player.active())
        GTEST_SKIP() << "playing a player's account needs root";
    ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "theirs"));
    ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "theirs/inner"));
    struct Case {
        const char* name;
        fs::path folder;
        bool open;
    };
    const Case cases[] = {
        {"own", dir / "own", true},
        {"own, with a trailing separator", dir.path().string() + "/own/", true},
        {"to be made in an own folder", dir / "own/new/deeper", true},
        {"another user's", dir / "theirs", false},
        {"another user's, inside another user's", dir / "theirs/inner", false},
        {"to be made in another user's", dir / "theirs/new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NFile::CanChangeFolder(Path(c.folder)), c.open);
    }
    EXPECT_FALSE(NFile::CanChangeFolder(nstl::string()));
    EXPECT_FALSE(fs::exists(dir / "own/new"));
    EXPECT_TRUE(fs::is_empty(dir / "own"));
}

} // namespace
