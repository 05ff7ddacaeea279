/*
 * Checks the geometry of the drag strip and the saving and restoring of a window position.
 * Positions pass through the in-memory store as unsigned 32-bit values, so negative coordinates
 * wrap on writing and are read as signed again.
 */
#include "platform/gui/WindowPlacement.h"

#include "MemoryPositionStore.h"

#include <gtest/gtest.h>

using namespace page_host;

namespace {

// With the strip 0,0,690,24 a point is inside for x from 0 to 689 and y from 0 to 24.
TEST(DragRectTest, RightEdgeIsOutsideAndBottomEdgeInside) {
    const DragRect strip{0, 0, 690, 24};
    const struct {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true},    {689, 0, true}, {690, 0, false}, {689, 24, true},
                 {10, 25, false}, {-1, 5, false}, {345, 12, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(strip.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    }
}

// The last two numbers are edges, not sizes: {10, 0, 5, 24} has its right edge left of its left
// edge, a width of -5.
TEST(DragRectTest, OnlyAPositiveWidthAndHeightMakeAStrip) {
    EXPECT_FALSE(DragRect({0, 0, 690, 24}).IsEmpty());
    EXPECT_TRUE(DragRect({0, 0, 0, 24}).IsEmpty());
    EXPECT_TRUE(DragRect({0, 0, 690, 0}).IsEmpty());
    EXPECT_TRUE(DragRect({10, 0, 5, 24}).IsEmpty());
}

// The right and bottom edges of a monitor are outside it: 1279,1023 is the last point of the first
// one, and y 1080 is already below the second.
TEST(WindowPlacementTest, SavedPositionIsUsedOnlyOnAMonitor) {
    const std::vector<MonitorArea> monitors{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
    const struct {
        std::optional<std::uint32_t> h, v;
        bool restored;
    } cases[] = {
        {100, 120, true},
        {1279, 1023, true},
        {1500, 1000, true},                // second monitor
        {1500, 1080, false},               // below the second monitor
        {0xFFFFFFFFu, 0xFFFFFFFFu, false}, // a dialog that never moved
        {static_cast<std::uint32_t>(-32000), static_cast<std::uint32_t>(-32000), false}, // closed minimised
        {std::nullopt, 100, false}, // unreadable counts as -1
        {5000, 5000, false},
    };
    for (const auto& c : cases) {
        testing_support::MemoryPositionStore store;
        // A missing value is not written at all, so the read has to cope with an absent entry.
        if (c.h) {
            store.WriteDword("Software\\Dialog", "hPos", *c.h);
        }
        if (c.v) {
            store.WriteDword("Software\\Dialog", "vPos", *c.v);
        }
        const auto position = ReadSavedPosition(store, "Software\\Dialog", monitors);
        EXPECT_EQ(position.has_value(), c.restored) << (c.h ? static_cast<std::int32_t>(*c.h) : -1);
        if (position && c.h && c.v) {
            EXPECT_EQ(position->first, static_cast<int>(*c.h));
            EXPECT_EQ(position->second, static_cast<int>(*c.v));
        }
    }
}

// -1 is stored as 0xFFFFFFFF, the same bits as a signed 32-bit -1.
TEST(WindowPlacementTest, WritesBothValuesAsDwords) {
    testing_support::MemoryPositionStore store;
    WriteSavedPosition(store, "Software\\Dialog", -1, 40);
    EXPECT_EQ(store.ReadDword("Software\\Dialog", "hPos"), 0xFFFFFFFFu);
    EXPECT_EQ(store.ReadDword("Software\\Dialog", "vPos"), 40u);
}

} // namespace
