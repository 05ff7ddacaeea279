#pragma once

// Internal reports: a failure inside the program is written as "<source>:<line>\t<text>\n" and the
// operation goes on. Every report of the code base passes through one replaceable sink, so that a
// test can read what was reported.

namespace nstl {

using ReportSink = void (*)(const char* source, unsigned line, const char* text);

// Writes one report through the current sink (standard output by default).
void Report(const char* source, unsigned line, const char* text);

// Replaces the sink and returns the previous one; nullptr restores the default.
ReportSink SetReportSink(ReportSink sink);

// The default sink: "%s:%u\t%s\n" on standard output.
void ReportToStdout(const char* source, unsigned line, const char* text);

} // namespace nstl
