/*
 * Diverts nstl reports into one list while a ReportCapture lives. The list and its mutex are
 * global because the sink is a plain function without an object, so captures alive together would
 * share entries.
 */
#include "support/ReportCapture.h"

#include "nstl/Report.h"

#include <algorithm>
#include <mutex>

namespace testing_support {
namespace {
std::mutex lock;
std::vector<ReportCapture::Entry> captured;

void CaptureSink(const char* source, unsigned line, const char* text) {
    std::lock_guard guard(lock);
    captured.push_back({source ? source : "", line, text ? text : ""});
}
} // namespace

ReportCapture::ReportCapture() {
    // Emptied before the sink is installed, so entries from an earlier capture do not show up in
    // this one.
    clear();
    nstl::SetReportSink(&CaptureSink);
}

ReportCapture::~ReportCapture() {
    nstl::SetReportSink(nullptr);
}

std::vector<ReportCapture::Entry> ReportCapture::entries() const {
    std::lock_guard guard(lock);
    return captured;
}

std::vector<std::string> ReportCapture::texts() const {
    std::vector<std::string> result;
    // entries() locks and hands back a copy; holding the non-recursive mutex here as well would
    // deadlock.
    for (const auto& e : entries())
        result.push_back(e.text);
    return result;
}

bool ReportCapture::contains(const std::string& text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
}

void ReportCapture::clear() {
    std::lock_guard guard(lock);
    captured.clear();
}

} // namespace testing_support
