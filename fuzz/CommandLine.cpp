// The launcher's own command line: the bytes split at zero bytes are its arguments after the program
// name, parsed into the parameters as at start-up.
#include "FuzzSupport.h"
#include "basic/StrProc.h"
#include "launcher/shell/CommandLineParams.h"

#include <string>
#include <vector>

namespace {

// Building the parameters makes the program's folder the current one: a folder of its own.
const nstl::wstring& ProgramPath() {
    static const nstl::wstring path = [] {
        const std::string program = fuzz_support::ScratchFolder() + "/bin/Launcher.exe";
        return StrProc::ToWide(nstl::string(program.c_str()));
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string text = fuzz_support::Text(data, size);
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start <= text.size() && !text.empty()) {
        const std::string::size_type end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    Strong<AppParams> params(new AppParams);
    Strong<CommandLineParams> line(new CommandLineParams(params.Get(), ProgramPath()));
    line->ParseCommandLine(arguments);
    const int pending = line->GetPending();
    FUZZ_CHECK(pending == CommandLineParams::kNothing || pending == CommandLineParams::kAuthKey ||
               pending == CommandLineParams::kSwitchFolder);
    // Nothing the arguments say grows beyond them.
    FUZZ_CHECK(params->switchPath.size() <= size && params->login.size() <= size);
    return 0;
}
