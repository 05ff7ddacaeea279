/*
 * Checks how the sizes offered by a display become the launcher's list of modes, and how a stored
 * name is turned back into an index. `FakeModes` plays the display, `BuildDisplayModes` filters,
 * sorts and names what it offers, and `FindDisplayMode` searches the result. The last test uses
 * the list shared by the whole process, so it installs its own source before the first access and
 * removes it at the end.
 */
#include "launcher/shell/DisplayModes.h"

#include "launcher/step/StepFakes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using step_test::Narrow;

class FakeModes final : public IDisplayModeSource {
public:
    FakeModes(bool available, std::vector<DisplayModeSize> modes)
        : available(available), modes(std::move(modes)) {}
    // Appends to `out` and counts failed calls too. When unavailable it adds nothing, so
    // "NoDisplay" expects an empty list although 1920x1080 is on offer.
    bool GetModes(std::vector<DisplayModeSize>& out) override {
        ++calls;
        if (!available)
            return false;
        out.insert(out.end(), modes.begin(), modes.end());
        return true;
    }
    bool available;
    std::vector<DisplayModeSize> modes;
    int calls = 0;
};

struct ListCase {
    const char* title;
    bool available;
    std::vector<DisplayModeSize> offered;
    std::vector<std::string> names;
    std::vector<std::string> rotated;
};

class DisplayModeList_ : public ::testing::TestWithParam<ListCase> {};

TEST_P(DisplayModeList_, KeepsLargeModesOnceLargestFirst) {
    const ListCase& c = GetParam();
    FakeModes source(c.available, c.offered);
    const DisplayModeList list = BuildDisplayModes(source);
    std::vector<std::string> names, rotated;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The index is the position after sorting, not the place in the source's offer.
        EXPECT_EQ(list[i].index, static_cast<int>(i));
        names.push_back(Narrow(list[i].name));
        rotated.push_back(Narrow(list[i].rotatedName));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(rotated, c.rotated);
}

// A mode stays if it is at least 800x600 in either orientation: 600x800 is kept, 799x600 and
// 800x599 are dropped. Equal sizes collapse into one, and the order is by width, then height, both
// descending.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayModeList_,
    ::testing::Values(
        ListCase{"NoDisplay", false, {{1920, 1080}}, {}, {}},
        ListCase{"RefreshRatesCollapse", true, {{1280, 1024}, {1280, 1024}}, {"1280x1024"}, {"1024x1280"}},
        ListCase{"LargestFirst",
                 true,
                 {{1024, 768}, {1920, 1080}},
                 {"1920x1080", "1024x768"},
                 {"1080x1920", "768x1024"}},
        ListCase{"PortraitEnters", true, {{768, 1024}}, {"768x1024"}, {"1024x768"}},
        ListCase{"TooSmallLeaves",
                 true,
                 {{800, 600}, {799, 600}, {800, 599}, {640, 480}, {600, 800}},
                 {"800x600", "600x800"},
                 {"600x800", "800x600"}},
        ListCase{"WidthBeforeHeight",
                 true,
                 {{1280, 720}, {1280, 1024}, {1600, 900}},
                 {"1600x900", "1280x1024", "1280x720"},
                 {"900x1600", "1024x1280", "720x1280"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(DisplayModes, FindMatchesTheNameOrTheRotatedNameExactly) {
    FakeModes source(true, {{1920, 1080}, {1280, 1024}, {768, 1024}});
    const DisplayModeList list = BuildDisplayModes(source);
    struct Case {
        const char16_t* name;
        int index;
    };
    // Index 0 is the first mode and also the answer for no match, as the capital X, the trailing
    // blank and the empty name show. "1024x768" finds entry 2 through the rotated name of
    // 768x1024.
    const Case cases[] = {{u"1920x1080", 0}, {u"1280x1024", 1}, {u"1024x1280", 1},  {u"1024x768", 2},
                          {u"768x1024", 2},  {u"1280X1024", 0}, {u"1280x1024 ", 0}, {u"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FindDisplayMode(list, c.name), c.index) << Narrow(c.name);
    // An empty list gives 0 as well, so a caller must check the size before using the index.
    EXPECT_EQ(FindDisplayMode(DisplayModeList{}, u"1280x1024"), 0);
}

TEST(DisplayModes, TheProcessListIsBuiltOnceFromItsSource) {
    auto source = std::make_shared<FakeModes>(true, std::vector<DisplayModeSize>{{1024, 768}});
    SetDisplayModeSource(source);
    EXPECT_EQ(GetDisplayModes().size(), 1u);
    // Were the list rebuilt, it would have two entries and 1024x768 would move to index 1.
    source->modes.push_back({1920, 1080});
    EXPECT_EQ(GetDisplayModes().size(), 1u);
    EXPECT_EQ(FindDisplayMode(u"1024x768"), 0);
    EXPECT_EQ(source->calls, 1);
    SetDisplayModeSource(nullptr);
}

} // namespace
