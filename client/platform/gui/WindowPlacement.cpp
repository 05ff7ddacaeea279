/*
 * Keeps a dialog's top-left corner in a store: WriteSavedPosition puts both coordinates there, and
 * ReadSavedPosition gives them back only if IsOnAnyMonitor finds that point on one of the monitors
 * passed in.
 */
#include "platform/gui/WindowPlacement.h"

namespace page_host {

bool IsOnAnyMonitor(int x, int y, const std::vector<MonitorArea>& monitors) {
    for (const MonitorArea& m : monitors) {
        // The sums are widened first, so a position plus a size near the int limit cannot
        // overflow. With x 0 and width 1920, 1919 is inside and 1920 is not.
        if (x >= m.x && y >= m.y && static_cast<long long>(x) < static_cast<long long>(m.x) + m.width &&
            static_cast<long long>(y) < static_cast<long long>(m.y) + m.height) {
            return true;
        }
    }
    return false;
}

std::optional<std::pair<int, int>> ReadSavedPosition(IWindowPositionStore& store, const std::string& key,
                                                     const std::vector<MonitorArea>& monitors) {
    // A value that cannot be read counts as -1, like the value a dialog that never moved writes.
    const auto h = store.ReadDword(key, kHorizontalPositionValue);
    const auto v = store.ReadDword(key, kVerticalPositionValue);
    // The signed cast turns a stored 4294967295 back into -1, which the check below refuses.
    const int x = h ? static_cast<std::int32_t>(*h) : -1;
    const int y = v ? static_cast<std::int32_t>(*v) : -1;
    if (x < 0 || y < 0 || !IsOnAnyMonitor(x, y, monitors)) {
        return std::nullopt;
    }
    return std::make_pair(x, y);
}

void WriteSavedPosition(IWindowPositionStore& store, const std::string& key, int x, int y) {
    store.WriteDword(key, kVerticalPositionValue, static_cast<std::uint32_t>(y));
    store.WriteDword(key, kHorizontalPositionValue, static_cast<std::uint32_t>(x));
}

} // namespace page_host
