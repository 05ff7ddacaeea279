/*
 * Writes a window position through the registry-backed store and reads it back by two routes:
 * straight from the registry and through ReadSavedPosition.
 */
#include "platform/gui/RegistryPositionStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistryPositionStoreTest, PositionsLiveUnderTheCurrentUser) {
    testing_support::TempDir folder;
    page_host::RegistryPositionStore positions{platform::RegistryStore(folder.path())};
    page_host::WriteSavedPosition(positions, "Software\\Launcher\\Main", 120, 80);

    // A second store on the same folder sees the values only if they have reached the folder.
    platform::RegistryStore store(folder.path());
    EXPECT_EQ(store.GetDword(platform::RegistryHive::CurrentUser, "Software\\Launcher\\Main", "hPos"), 120u);
    EXPECT_EQ(store.GetDword(platform::RegistryHive::CurrentUser, "Software\\Launcher\\Main", "vPos"), 80u);
    EXPECT_FALSE(store.GetDword(platform::RegistryHive::LocalMachine, "Software\\Launcher\\Main", "hPos"));

    // The monitor has to contain 120,80, as a position outside every monitor is not restored.
    const std::vector<page_host::MonitorArea> monitors{{0, 0, 1280, 1024}};
    const auto restored = page_host::ReadSavedPosition(positions, "Software\\Launcher\\Main", monitors);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, std::make_pair(120, 80));
    EXPECT_FALSE(page_host::ReadSavedPosition(positions, "Software\\Launcher\\Other", monitors));
}

} // namespace
