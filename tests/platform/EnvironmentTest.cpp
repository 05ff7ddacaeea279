/*
 * Checks an ordered list of NAME=value entries and the launcher's own environment, which is read
 * through snapshots of that type. The first tests work on separate objects, while the last uses
 * state shared by the whole process, which threads may change at the same time.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::Environment;

TEST(Environment, LaterEntriesWinAndEntriesWithoutANameAreDropped) {
    // The later A takes the place of the first one, so the order stays A, B, C. "C=" has a name
    // and is kept with an empty value, which Get tells apart from a missing name.
    const Environment environment({"A=1", "B=x", "A=2", "NOEQUALS", "=orphan", "C="});
    EXPECT_EQ(environment.entries(), (std::vector<std::string>{"A=2", "B=x", "C="}));
    EXPECT_EQ(environment.Get("A"), "2");
    EXPECT_EQ(environment.Get("C"), "");
    EXPECT_FALSE(environment.Get("D").has_value());
    // A name is matched whole, not as the prefix of a longer one.
    EXPECT_FALSE(Environment({"AB=1"}).Get("A").has_value());
}

TEST(Environment, SetReplacesInPlaceAndRefusesBadNames) {
    Environment environment({"A=1", "B=2"});
    // Only the first equals sign separates name and value, so the value may contain more of them.
    EXPECT_TRUE(environment.Set("A", "x=y"));
    EXPECT_TRUE(environment.Set("NEW", "value with blanks"));
    EXPECT_EQ(environment.entries(), (std::vector<std::string>{"A=x=y", "B=2", "NEW=value with blanks"}));
    // The explicit length keeps the zero byte in the string; without it the text would end there
    // and be the valid name "A".
    for (const std::string& bad : {std::string(""), std::string("A=B"), std::string("A\0B", 3)})
        EXPECT_FALSE(environment.Set(bad, "v"));
    // A refused value leaves the old one in place, as the final list shows.
    EXPECT_FALSE(environment.Set("A", std::string("v\0w", 3)));
    environment.Unset("B");
    environment.Unset("MISSING");
    EXPECT_EQ(environment.entries(), (std::vector<std::string>{"A=x=y", "NEW=value with blanks"}));
}

TEST(Environment, FromCurrentProcessSeesTheProcessEnvironment) {
    ASSERT_EQ(::setenv("LAUNCHER_ENVIRONMENT_TEST", "seen", 1), 0);
    EXPECT_EQ(Environment::FromCurrentProcess().Get("LAUNCHER_ENVIRONMENT_TEST"), "seen");
    ::unsetenv("LAUNCHER_ENVIRONMENT_TEST");
}

TEST(LauncherEnvironment, SettingsStayInTheLauncherAndSurviveBetweenStarts) {
    namespace env = platform::LauncherEnvironment;
    ASSERT_TRUE(env::Set("a_login", "first"));
    EXPECT_EQ(env::Snapshot().Get("a_login"), "first");
    // Later snapshots keep what was set until it is changed, as the game's login variables must.
    EXPECT_EQ(env::Snapshot().Get("a_login"), "first");
    // The setting must not leak into the environment of the process itself.
    EXPECT_EQ(::getenv("a_login"), nullptr);

    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([i] {
            for (int n = 0; n < 200; ++n)
                env::Set("LAUNCHER_ENVIRONMENT_THREAD_" + std::to_string(i), std::to_string(n));
        });
    for (auto& writer : writers)
        writer.join();
    // Each thread wrote its own name in ascending order and has been joined, so the last value,
    // 199, must be there. A lower or missing one would mean that concurrent writes lost an update.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(env::Get("LAUNCHER_ENVIRONMENT_THREAD_" + std::to_string(i)), "199");
    env::Unset("a_login");
    EXPECT_FALSE(env::Get("a_login").has_value());
}
