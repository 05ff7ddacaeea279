/*
 * Sends each report through one atomic function pointer, so the sink can be replaced while other
 * threads report.
 */
#include "nstl/Report.h"

#include <atomic>
#include <cstdio>

namespace nstl {
namespace {
std::atomic<ReportSink> currentSink{&ReportToStdout};
} // namespace

void ReportToStdout(const char* source, unsigned line, const char* text) {
    // Null arguments print as empty text, because %s needs a valid string.
    std::printf("%s:%u\t%s\n", source ? source : "", line, text ? text : "");
    std::fflush(stdout);
}

void Report(const char* source, unsigned line, const char* text) {
    currentSink.load(std::memory_order_acquire)(source, line, text);
}

ReportSink SetReportSink(ReportSink sink) {
    return currentSink.exchange(sink ? sink : &ReportToStdout, std::memory_order_acq_rel);
}

} // namespace nstl
