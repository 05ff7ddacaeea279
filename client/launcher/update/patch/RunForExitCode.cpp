/*
 * Runs an applier as a child process with "-version" and returns its exit code, or nothing when
 * the process gave none of its own. The wait can be replaced by the caller; an empty one falls
 * back to the process's own.
 */
#include "launcher/update/patch/RunForExitCode.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "nstl/Report.h"
#include "platform/Process.h"

#include <string>
#include <system_error>

bool WaitForProcess(platform::Process& process, std::chrono::milliseconds limit) {
    return process.Wait(limit);
}

std::optional<std::uint32_t> RunForExitCode(const nstl::wstring& applier, const ProcessWait& wait,
                                            const nstl::wstring& checkedCopy) {
    platform::ProcessStartInfo info;
    const std::string named = NFile::ToSystemPath(StrProc::ToAnsi(applier)).c_str();
    info.program = checkedCopy.empty() ? named : NFile::ToSystemPath(StrProc::ToAnsi(checkedCopy)).c_str();
    info.arguments = {named, "-version"};
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    if (!process)
        return std::nullopt;
    const bool ended = wait ? wait(process, kVersionQueryLimit) : WaitForProcess(process, kVersionQueryLimit);
    if (!ended) {
        nstl::Report("RunForExitCode.cpp", __LINE__,
                     "the applier's version query did not end in time and was killed");
        process.Terminate(0);
        // Terminate only asks for the end; this wait, without a limit, lets the process be gone
        // before its handle is dropped.
        process.Wait();
        return std::nullopt;
    }
    // A process ended by a signal did not choose its exit code, so it must not be read as a
    // generation.
    if (process.TerminationSignal())
        return std::nullopt;
    return process.ExitCode();
}
