#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Collects every internal report made while it lives (from any thread), in place of standard output.
class ReportCapture {
public:
    struct Entry {
        std::string source;
        unsigned line;
        std::string text;
    };

    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<Entry> entries() const;
    std::vector<std::string> texts() const;
    bool contains(const std::string& text) const;
    void clear();
};

} // namespace testing_support
