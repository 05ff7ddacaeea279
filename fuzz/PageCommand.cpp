// The page's outbound texts, as they arrive by navigation and by the message channel: every text is
// classified, "app:" texts never proceed, and a command written as the page writes it reads back whole.
#include "platform/gui/PageCommand.h"

#include "FuzzSupport.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string text = fuzz_support::Text(data, size);
    for (const page_host::TextOrigin origin :
         {page_host::TextOrigin::Navigation, page_host::TextOrigin::PostedText}) {
        const page_host::NavigationDecision decision = page_host::ClassifyPageUrl(text, origin);
        if (StartsWithNoCase(text, "app:"))
            FUZZ_CHECK(decision.kind == page_host::NavigationKind::AppCommand);
        if (decision.kind == page_host::NavigationKind::AppCommand)
            FUZZ_CHECK(decision.command.text.size() <= size + 1);
    }
    FUZZ_CHECK(page_host::PercentDecode(text).size() <= size);
    (void)page_host::IsLauncherPageUrl(text);
    (void)page_host::IsFrameCommandAllowed(page_host::ReadLeadingInt(text));
    // A command the page writes: a number, '@' and any text after it.
    if (size >= 4) {
        int number = 0;
        std::memcpy(&number, data, sizeof number);
        const std::string argument = text.substr(4);
        const std::string written = std::to_string(number) + "@" + argument;
        const page_host::PageCommand command = page_host::ParseAppCommand(written);
        FUZZ_CHECK_SHOW(command.number == number && command.text == argument, written);
        const page_host::NavigationDecision posted =
            page_host::ClassifyPageUrl("app:" + written, page_host::TextOrigin::PostedText);
        FUZZ_CHECK(posted.kind == page_host::NavigationKind::AppCommand && posted.command.number == number);
    }
    return 0;
}
