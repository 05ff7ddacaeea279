/*
 * Tests the launcher's process-wide mode values, which are reached through accessors that return
 * references, and the two questions built on them: whether the game runs and whether it is in
 * front. Because the values outlive a test, the fixture's destructor resets the game's handle, its
 * id and the foreground query.
 */
#include "launcher/step/ModeFlags.h"

#include "platform/Process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <system_error>

namespace {

struct ModeFlagsFixture : ::testing::Test {
    ~ModeFlagsFixture() override {
        GameProcessHandle() = platform::Process();
        GameProcessId() = 0;
        SetForegroundProcessQuery({});
    }
};

TEST_F(ModeFlagsFixture, ValuesStartAsTheLauncherExpectsAndKeepWhatIsWritten) {
    EXPECT_FALSE(ProgressiveDownloadMode());
    EXPECT_EQ(ManualPatchFlags(), 0);
    EXPECT_FALSE(DownloadOnlyRequestedPacks());
    EXPECT_TRUE(MinimumCheckMode());
    EXPECT_EQ(ReserveChannelSpeed(), 0.0f);
    EXPECT_FALSE(FutureUpdateMode());
    EXPECT_FALSE(PrepatchVersionReceived());
    EXPECT_FALSE(FullDownloadMode());
    EXPECT_FALSE(ChnServerList().isChn);
    EXPECT_TRUE(ChnServerList().srvlistUrl.empty());

    // Each accessor gives the one value's address.
    ManualPatchFlags() |= 2;
    EXPECT_EQ(&ManualPatchFlags(), &ManualPatchFlags());
    EXPECT_EQ(ManualPatchFlags(), 2);
    // The fixture doesn't reset this value, so the test puts back the 0 it started with.
    ManualPatchFlags() = 0;
}

TEST_F(ModeFlagsFixture, TheGameRunsFromItsStartUntilItEnds) {
    EXPECT_FALSE(IsGameRunning());
    EXPECT_FALSE(IsGameInForeground());

    platform::ProcessStartInfo info;
    info.program = "/bin/sleep";
    // The list begins with the program's own name. Thirty seconds outlast the checks, and
    // Terminate ends the child early.
    info.arguments = {"sleep", "30"};
    std::error_code error;
    GameProcessHandle() = platform::Process::Start(info, error);
    ASSERT_TRUE(GameProcessHandle().valid()) << error.message();
    GameProcessId() = GameProcessHandle().id();
    EXPECT_TRUE(IsGameRunning());

    GameProcessHandle().Terminate(0);
    // The signal and the end of the process are not the same moment, so the end is awaited before
    // asking again.
    ASSERT_TRUE(GameProcessHandle().Wait(std::chrono::seconds(30)));
    EXPECT_FALSE(IsGameRunning());
}

TEST_F(ModeFlagsFixture, TheGameIsInFrontOnlyWhenTheActiveWindowIsItsOwn) {
    struct Case {
        pid_t game;
        std::optional<pid_t> active;
        bool inFront;
    };
    const Case cases[] = {
        {0, 1234, false},           // no game started
        {1234, 1234, true},         //
        {1234, 4321, false},        // another program in front
        {1234, std::nullopt, false} // the desktop cannot tell
    };
    for (const Case& c : cases) {
        GameProcessId() = c.game;
        // The query refers to a local case, so it must not outlive the test body; the next round
        // replaces it and the fixture clears the last.
        SetForegroundProcessQuery([&] { return c.active; });
        EXPECT_EQ(IsGameInForeground(), c.inFront) << c.game;
    }
}

} // namespace
