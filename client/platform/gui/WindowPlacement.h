#pragma once

// Where the dialog sits and which part of it drags it: the pieces that need no toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace page_host {

// The drag strip of a captionless dialog, in window coordinates. The right edge is outside the strip
// and the bottom edge inside it, as the launcher's pages have always been laid out against.
struct DragRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool IsEmpty() const { return right - left <= 0 || bottom - top <= 0; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y <= bottom; }
};

struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// True when the 1x1 rectangle at (x, y) lies on one of the monitors.
bool IsOnAnyMonitor(int x, int y, const std::vector<MonitorArea>& monitors);

// The per-user store of named DWORD values under a key ("hPos" and "vPos" under the dialog's name).
// The launcher binds it to its registry store; tests use an in-memory one.
class IWindowPositionStore {
public:
    virtual ~IWindowPositionStore() = default;
    virtual std::optional<std::uint32_t> ReadDword(const std::string& key, const std::string& name) = 0;
    virtual bool WriteDword(const std::string& key, const std::string& name, std::uint32_t value) = 0;
};

inline constexpr const char kHorizontalPositionValue[] = "hPos";
inline constexpr const char kVerticalPositionValue[] = "vPos";

// The saved top-left corner, when both values can be read, neither is negative and it lies on a
// monitor; otherwise nothing (the window keeps the place the desktop gives it).
std::optional<std::pair<int, int>> ReadSavedPosition(IWindowPositionStore& store, const std::string& key,
                                                     const std::vector<MonitorArea>& monitors);

void WriteSavedPosition(IWindowPositionStore& store, const std::string& key, int x, int y);

} // namespace page_host
