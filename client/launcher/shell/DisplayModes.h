#pragma once

// The screen resolutions the preferences offer: the display's modes of at least 800 by 600 (or 600 by
// 800 on portrait screens), each size once, largest first. Built once per process from a display-mode
// source: XRandR in the program, a fake in tests.

#include "nstl/String.h"

#include <memory>
#include <vector>

struct DisplayModeSize {
    int width = 0;
    int height = 0;
};

class IDisplayModeSource {
public:
    virtual ~IDisplayModeSource() = default;
    // False when the display cannot be asked (the list then stays empty). Sizes may repeat (one per
    // refresh rate).
    virtual bool GetModes(std::vector<DisplayModeSize>& modes) = 0;
};

// The modes of the X display's screen through XRandR.
class XRandrDisplayModeSource final : public IDisplayModeSource {
public:
    bool GetModes(std::vector<DisplayModeSize>& modes) override;
};

struct DisplayMode {
    int index = 0;
    nstl::wstring name;        // "%dx%d" of width and height
    nstl::wstring rotatedName; // "%dx%d" of height and width
};

using DisplayModeList = std::vector<DisplayMode>;

// The list built from a source.
DisplayModeList BuildDisplayModes(IDisplayModeSource& source);

// The process-wide list, built from the current source on first use.
const DisplayModeList& GetDisplayModes();
// The source of the process-wide list (XRandR unless replaced); setting one forgets a list built before,
// so that tests can build it again.
void SetDisplayModeSource(std::shared_ptr<IDisplayModeSource> source);

// The index of the first mode whose name or rotated name equals the text exactly; 0 when none does.
int FindDisplayMode(const DisplayModeList& modes, const nstl::wstring& name);
int FindDisplayMode(const nstl::wstring& name);
