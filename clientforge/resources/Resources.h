#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <wx/stream.h>

namespace Resources {

// What the program carries, by id and type.
inline constexpr int kIconId = 100;
inline constexpr int kBannerId = 101;
inline constexpr int kLauncherId = 112;
inline constexpr int kIncludeFiltersId = 113;
inline constexpr int kExcludeFiltersId = 114;
inline constexpr int kCriticalFiltersId = 115;
inline constexpr std::string_view kIconType = "ICON";
inline constexpr std::string_view kImageType = "IMAGEFILE";
inline constexpr std::string_view kAppType = "APPFILE";
inline constexpr std::string_view kFilterType = "FILTERFILE";

// The carried bytes of that id and type; empty when the program carries none.
std::span<const std::byte> Find(int id, std::string_view type);

// A memory stream over the carried bytes. When there are none, a debug note is logged and the stream
// holds a single placeholder byte, which every reader takes for "no resource".
std::unique_ptr<wxInputStream> GetStreamResource(int id, std::string_view type);

} // namespace Resources
