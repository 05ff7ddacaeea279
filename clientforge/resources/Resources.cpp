/*
 * Looks up data linked into the program by id and type and hands it out as a span or as a stream.
 * Each resource is a pair of outside symbols marking its first byte and the end of its data, and
 * one table ties the pairs to ids. GetStreamResource builds on Find and turns an empty result into
 * a one-byte stream, so its callers get a stream in either case.
 */
#include "clientforge/resources/Resources.h"

#include <wx/log.h>
#include <wx/mstream.h>

// C linkage keeps the symbol names plain, so they match data defined outside C++. The size is
// never stored: it is the distance between the two symbols.
#define CLIENTFORGE_CARRIED(name)                                                                            \
    extern "C" const std::byte name##_begin[];                                                               \
    extern "C" const std::byte name##_end[];

CLIENTFORGE_CARRIED(clientforge_launcher)
CLIENTFORGE_CARRIED(clientforge_include_filters)
CLIENTFORGE_CARRIED(clientforge_exclude_filters)
CLIENTFORGE_CARRIED(clientforge_critical_filters)
CLIENTFORGE_CARRIED(clientforge_banner)
CLIENTFORGE_CARRIED(clientforge_icon)

#undef CLIENTFORGE_CARRIED

namespace Resources {
namespace {

struct Entry {
    int id;
    std::string_view type;
    const std::byte* begin;
    const std::byte* end;
};

const Entry kEntries[] = {
    {kIconId, kIconType, clientforge_icon_begin, clientforge_icon_end},
    {kBannerId, kImageType, clientforge_banner_begin, clientforge_banner_end},
    {kLauncherId, kAppType, clientforge_launcher_begin, clientforge_launcher_end},
    {kIncludeFiltersId, kFilterType, clientforge_include_filters_begin, clientforge_include_filters_end},
    {kExcludeFiltersId, kFilterType, clientforge_exclude_filters_begin, clientforge_exclude_filters_end},
    {kCriticalFiltersId, kFilterType, clientforge_critical_filters_begin, clientforge_critical_filters_end},
};

// Static storage matters here: the memory stream reads this byte in place after the function has
// returned.
const char kPlaceholder[1] = {0};

} // namespace

std::span<const std::byte> Find(int id, std::string_view type) {
    for (const Entry& entry : kEntries) {
        // Both must match; the right id with another type finds nothing.
        if (entry.id == id && entry.type == type)
            return {entry.begin, entry.end};
    }
    return {};
}

std::unique_ptr<wxInputStream> GetStreamResource(int id, std::string_view type) {
    const auto bytes = Find(id, type);
    if (bytes.empty()) {
        wxLogDebug("Common: Resources::GetStreamResource: no resource %d of type %s", id,
                   wxString::FromUTF8(type.data(), type.size()));
        return std::make_unique<wxMemoryInputStream>(kPlaceholder, sizeof kPlaceholder);
    }
    // The stream does not copy the bytes; they stay valid because they live as long as the
    // program.
    return std::make_unique<wxMemoryInputStream>(bytes.data(), bytes.size());
}

} // namespace Resources
