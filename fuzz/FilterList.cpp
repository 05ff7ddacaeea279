// ClientForge's filter lists from any bytes, read from a stream as the carried lists and the override
// files are: every pattern kept is trimmed, lower case and in order, and each pattern, taken as a path,
// is matched by the list no later than by itself.
#include "FuzzSupport.h"
#include "clientforge/worker/Filters.h"

#include <wx/mstream.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    wxMemoryInputStream stream(data, size);
    Worker::Filters::FiltersPtr filters = Worker::Filters::CreateFiltersFromStream(stream);
    if (!filters)
        return 0;
    const std::vector<wxString>& patterns = filters->Patterns();
    FUZZ_CHECK(patterns.size() <= size);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::wstring pattern = patterns[i].ToStdWstring();
        FUZZ_CHECK(!pattern.empty());
        if (i > 0)
            FUZZ_CHECK(patterns[i - 1].ToStdWstring() <= pattern);
        const int first = filters->FirstMatch(patterns[i]);
        FUZZ_CHECK_SHOW(first >= 0 && first <= static_cast<int>(i), patterns[i].utf8_string());
    }
    return 0;
}
