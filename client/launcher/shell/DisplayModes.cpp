/*
 * Builds the list of screen sizes and keeps it for the process. Sizes flow from a source through a
 * size filter, a duplicate check and a sort into named entries, whose index is their place in the
 * sorted list. The source and the finished list sit together in one static, so replacing the
 * source also drops the list.
 */
#include "launcher/shell/DisplayModes.h"

#include "basic/StrFmt.h"
#include "platform/gui/X11Display.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

bool XRandrDisplayModeSource::GetModes(std::vector<DisplayModeSize>& modes) {
    const std::vector<desktop::ScreenMode> screen = desktop::XRandrScreenModes();
    if (screen.empty())
        return false;
    for (const desktop::ScreenMode& mode : screen)
        modes.push_back(DisplayModeSize{mode.width, mode.height});
    return true;
}

namespace {

bool IsLargeEnough(const DisplayModeSize& mode) {
    // Whole numbers, so 800x600 and 600x800 both pass, while 1024x599 fails both tests.
    return (mode.width > 799 && mode.height > 599) || (mode.width > 599 && mode.height > 799);
}

// Orders by width, then by height, as long as heights stay below 10000: 1920x1200 gives 19201200
// and comes before 1920x1080 with 19201080. The 64-bit product keeps large widths from
// overflowing.
std::int64_t SortKey(const DisplayModeSize& mode) {
    return static_cast<std::int64_t>(mode.width) * 10000 + mode.height;
}

struct ProcessList {
    std::shared_ptr<IDisplayModeSource> source;
    std::optional<DisplayModeList> modes;
};

ProcessList& Process() {
    static ProcessList list;
    return list;
}

} // namespace

DisplayModeList BuildDisplayModes(IDisplayModeSource& source) {
    std::vector<DisplayModeSize> offered;
    DisplayModeList list;
    if (!source.GetModes(offered))
        return list;
    std::vector<DisplayModeSize> taken;
    for (const DisplayModeSize& mode : offered) {
        if (!IsLargeEnough(mode))
            continue;
        const bool known = std::any_of(taken.begin(), taken.end(), [&](const DisplayModeSize& other) {
            return other.width == mode.width && other.height == mode.height;
        });
        if (!known)
            taken.push_back(mode);
    }
    std::stable_sort(taken.begin(), taken.end(), [](const DisplayModeSize& a, const DisplayModeSize& b) {
        return SortKey(a) > SortKey(b);
    });
    for (std::size_t i = 0; i < taken.size(); ++i) {
        DisplayMode mode;
        mode.index = static_cast<int>(i);
        mode.name = StrFmt::FormatW(u"%dx%d", taken[i].width, taken[i].height);
        mode.rotatedName = StrFmt::FormatW(u"%dx%d", taken[i].height, taken[i].width);
        list.push_back(std::move(mode));
    }
    return list;
}

const DisplayModeList& GetDisplayModes() {
    ProcessList& process = Process();
    // An empty list from a failed query is kept as well, so the display is not asked again until a
    // source is set.
    if (!process.modes) {
        if (!process.source)
            process.source = std::make_shared<XRandrDisplayModeSource>();
        process.modes = BuildDisplayModes(*process.source);
    }
    return *process.modes;
}

// Ends the life of the list that GetDisplayModes returned by reference. A null source brings
// XRandR back on next use.
void SetDisplayModeSource(std::shared_ptr<IDisplayModeSource> source) {
    Process().source = std::move(source);
    Process().modes.reset();
}

// With 1920x1080 and 1280x720 listed, "720x1280" finds index 1 through the rotated name. A result
// of 0 may mean the first mode, no match or an empty list.
int FindDisplayMode(const DisplayModeList& modes, const nstl::wstring& name) {
    for (const DisplayMode& mode : modes) {
        if (mode.name == name || mode.rotatedName == name)
            return mode.index;
    }
    return 0;
}

int FindDisplayMode(const nstl::wstring& name) {
    return FindDisplayMode(GetDisplayModes(), name);
}
