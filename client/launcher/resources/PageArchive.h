#pragma once

#include <cstddef>
#include <span>

namespace Resources {

// The name under which the page archive is mounted in the virtual file system.
inline constexpr char16_t PageArchiveName[] = u"LauncherResources.pak";

// The bytes of "LauncherResources.pak" that the program carries inside itself.
std::span<const std::byte> PageArchive();

} // namespace Resources
