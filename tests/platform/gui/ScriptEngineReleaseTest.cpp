#include "support/Sanitizers.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The script engine keeps shared pointers of its own. Once a program holds one too, the engine's
// releases run through the program's copy of the library's release code, which the sanitizer run
// checks: the engine's objects, whose types the program cannot see, must not be taken for damaged ones
// (scripts/lib/ub-suppressions.txt). An engine goes away with its last context.
TEST(ScriptEngineRelease, AnEngineGoesAwayUnderTheSanitizerRun) {
    if (!testing_support::kAddressSanitizer)
        GTEST_SKIP() << "only the sanitizer run checks the release code";
    const auto held = std::make_shared<int>(2);
    for (int round = 0; round < 3; ++round) {
        JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
        ASSERT_NE(context, nullptr);
        JSStringRef script = JSStringCreateWithUTF8CString("1 + 1");
        const JSValueRef value = JSEvaluateScript(context, script, nullptr, nullptr, 1, nullptr);
        JSStringRelease(script);
        EXPECT_EQ(JSValueToNumber(context, value, nullptr), *held);
        JSGlobalContextRelease(context);
    }
}

} // namespace
