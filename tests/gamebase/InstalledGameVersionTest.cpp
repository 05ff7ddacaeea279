/*
 * Runs a table of version files through LoadInstalledGameVersion, each in an installation
 * directory of its own. A case first records a floor where it has one, then writes the version
 * file, loads it and compares three results: whether a model came back, what floor is recorded
 * now, and whether the record exists on disk. The floor has to stand before the load, because the
 * load is judged against it.
 */
#include "gamebase/InstalledGameVersion.h"

#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "gamebase/VersionFloor.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace vf = version_format;
using gamebase_testing::KeyPair;
using testing_support::TempDir;

const KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

std::string VersionFile(const std::string& version) {
    return gamebase_testing::OneRecordVersionFile(version);
}

// The version file left by a patch applier, a repair or the player: loaded, or taken for damaged when it
// names a version below what the installation already held.
TEST(InstalledGameVersion, AFileBelowTheFloorCountsAsDamagedAndOneThatLoadsRaisesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> floor; // recorded before; none: no record
        std::string versionFile;
        bool loads;
        const char* floorAfter; // "" when there is still no record
    };
    std::string unsigned_ = VersionFile("1.0.3");
    // Flipping one bit in the next-to-last byte leaves the length and all other bytes as they
    // were. The file still names 1.0.3, which is above the floor of 1.0.1, so the refusal comes
    // from the failed signature and not from the floor. The version it names must not raise the
    // floor either.
    unsigned_[unsigned_.size() - 2] ^= 0x01;
    const Case cases[] = {
        {"first start: the floor is made", std::nullopt, VersionFile("1.0.1"), true, "1.0.1"},
        {"the same version", "1.0.1", VersionFile("1.0.1"), true, "1.0.1"},
        {"a patch took it forward", "1.0.1", VersionFile("1.0.2"), true, "1.0.2"},
        {"an older release's signed file", "1.0.2", VersionFile("1.0.1"), false, "1.0.2"},
        {"the first release's signed file", "1.0.2", VersionFile("1.0.0"), false, "1.0.2"},
        {"not signed", "1.0.1", unsigned_, false, "1.0.1"},
        {"not signed, no floor yet", std::nullopt, unsigned_, false, ""},
        {"garbage", "1.0.1", std::string(300, 'x'), false, "1.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const nstl::string root((dir.path().string() + "/").c_str());
        if (c.floor) {
            ASSERT_TRUE(Game::VersionFloor(root).Raise(c.floor->c_str()));
        }
        dir.write("Profiles/game.version", c.versionFile);
        const Strong<Game::IGameVersion> model =
            Game::LoadInstalledGameVersion(Game::kGameVersionFormat, root, "Profiles/game.version",
                                           std::span<const std::uint8_t>(Keys().publicKey));
        EXPECT_EQ(model != nullptr, c.loads);
        EXPECT_EQ(std::string(Game::VersionFloor(root).Recorded().c_str()), c.floorAfter);
        // A refused file must not create a record, so the case with neither a floor nor a good
        // signature ends with no file here.
        EXPECT_EQ(fs::exists(dir / "Personal/version.floor"), *c.floorAfter != '\0');
    }
}

} // namespace
