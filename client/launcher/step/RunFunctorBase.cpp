/*
 * Turns a program and its arguments into a start request, measures it against the length limit and
 * starts it, leaving the outcome in runState.
 */
#include "launcher/step/RunFunctorBase.h"

#include "basic/StrProc.h"
#include "nstl/Report.h"
#include "platform/CommandLine.h"

#include <system_error>

namespace Running {

bool RunFunctorBase::Run(const nstl::wstring& program, const std::vector<nstl::wstring>& arguments,
                         const nstl::wstring& folder, platform::Process& process) {
    platform::ProcessStartInfo info;
    info.program = StrProc::ToAnsi(program).c_str();
    info.arguments.push_back(info.program);
    // The length the same start would have as one command line: the program between quotes, then each
    // argument after a blank.
    std::size_t length = info.program.size() + 2;
    for (const nstl::wstring& argument : arguments) {
        info.arguments.push_back(StrProc::ToAnsi(argument).c_str());
        // Quoting serves the measurement alone; the process receives the argument unquoted. A
        // 10-byte program counts 12, and an argument whose quoted form has 5 characters adds 6,
        // giving 18.
        length += 1 + platform::QuoteWindowsArgument(info.arguments.back()).size();
    }
    // A length of exactly 4095 still starts; 4096 is refused before any process exists.
    if (length > kMaxCommandLine) {
        nstl::Report("RunFunctorBase.cpp", __LINE__, "command line too long");
        runState = kStartFailed;
        return false;
    }
    if (!folder.empty())
        info.workingFolder = StrProc::ToAnsi(folder).c_str();
    std::error_code error;
    // Started into a local, so a failed start leaves the caller's process object as it was.
    platform::Process started = platform::Process::Start(info, error);
    if (!started) {
        runState = kStartFailed;
        return false;
    }
    process = std::move(started);
    runState = kStarted;
    return true;
}

} // namespace Running
