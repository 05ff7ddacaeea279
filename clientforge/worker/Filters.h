#pragma once

#include <memory>
#include <string_view>
#include <vector>
#include <wx/stream.h>
#include <wx/string.h>

namespace Worker::Filters {

// A list of wildcard patterns over paths relative to a client's root: "*" any run of characters
// (separators too), "?" one character. '\' and '/' are one separator on both sides, so the lists'
// "\bin\*" matches the "/bin/..." paths of the disk; both sides are compared in lower case.
class IAdjustmentFilters {
public:
    virtual const std::vector<wxString>& Patterns() const = 0;
    virtual bool Matches(const wxString& path) const = 0;
    // The index of the first pattern that matches, -1 when none does.
    virtual int FirstMatch(const wxString& path) const = 0;
    virtual ~IAdjustmentFilters() = default;
    virtual bool Load(wxInputStream& stream) = 0;
};

// The patterns as loaded: trimmed, lower case, sorted.
class AdjustmentFiltersBase : public IAdjustmentFilters {
public:
    const std::vector<wxString>& Patterns() const override { return patterns_; }

protected:
    std::vector<wxString> patterns_;
};

class wxDirectoryFilters : public AdjustmentFiltersBase {
public:
    bool Matches(const wxString& path) const override;
    int FirstMatch(const wxString& path) const override;
    // Reads a filter file: UTF-8 up to the first NUL, one pattern per line (CR, LF or both), blank
    // lines dropped. True when at least one pattern was read; false too when the stream cannot tell
    // its length or gives fewer bytes than that.
    bool Load(wxInputStream& stream) override;
};

using FiltersPtr = std::shared_ptr<IAdjustmentFilters>;

// A list read from that file; null when there is no such file or it cannot be opened. An empty file
// gives an empty list.
FiltersPtr CreateFiltersFromFile(const wxString& path);
// A list read from the stream; null unless the stream is usable and holds more than one byte.
FiltersPtr CreateFiltersFromStream(wxInputStream& stream);

// The matching rule, exposed for the copy's own checks.
bool WildcardMatch(std::wstring_view text, std::wstring_view pattern);

} // namespace Worker::Filters
