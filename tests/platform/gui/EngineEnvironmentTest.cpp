/*
 * Checks that preparing the page engine fills in a default for one variable of the process
 * environment, keeps a value already set there, and leaves the launcher's own environment as it
 * was.
 */
#include "platform/gui/EngineEnvironment.h"

#include "platform/Environment.h"
#include "support/ScopedVariable.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using testing_support::ScopedVariable;

TEST(EngineEnvironment,
     GpuBufferSharingIsTurnedOffUnlessThePlayerSaidOtherwiseAndNotForTheLaunchersPrograms) {
    // Taken before the loop, so each case is compared with the state before the first preparation.
    const std::optional<std::string> handedOn =
        platform::LauncherEnvironment::Snapshot().Get(page_host::kGpuBufferSharingOffVariable);
    // A null `given` means unset and leads to "1"; a given "0" must survive.
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {{nullptr, "1"}, {"0", "0"}, {"1", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(unset)");
        ScopedVariable variable(page_host::kGpuBufferSharingOffVariable, c.given);

        page_host::PrepareEngineEnvironment();

        EXPECT_STREQ(std::getenv(page_host::kGpuBufferSharingOffVariable), c.expected);
        EXPECT_EQ(platform::LauncherEnvironment::Snapshot().Get(page_host::kGpuBufferSharingOffVariable),
                  handedOn);
    }
}

} // namespace
