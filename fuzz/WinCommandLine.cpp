// The Windows command-line splitter on any text, and its writer: a vector joined into a command line
// splits back into the same vector.
#include "FuzzSupport.h"
#include "platform/CommandLine.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string text = fuzz_support::Text(data, size);
    const std::vector<std::string> split = platform::SplitWindowsCommandLine(text);
    std::size_t total = 0;
    for (const std::string& argument : split)
        total += argument.size();
    FUZZ_CHECK(total <= size);
    const std::string joined = platform::JoinWindowsCommandLine(split);
    if (!joined.empty())
        FUZZ_CHECK_SHOW(platform::SplitWindowsCommandLine(joined) == split, joined);
    // The same bytes taken as one argument vector, split at each zero byte.
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::string line = platform::JoinWindowsCommandLine(arguments);
    if (!line.empty())
        FUZZ_CHECK_SHOW(platform::SplitWindowsCommandLine(line) == arguments, line);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::vector<std::string> one =
            platform::SplitWindowsCommandLine("p " + platform::QuoteWindowsArgument(arguments[i]));
        FUZZ_CHECK(one.size() == 2 && one[1] == arguments[i]);
    }
    return 0;
}
