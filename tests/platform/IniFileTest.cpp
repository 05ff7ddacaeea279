/*
 * Reads values from one small INI file written to a temporary folder and compares them with a
 * table, including the cases that fall back to the caller's default.
 */
#include "platform/IniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadIniString, Table) {
    testing_support::TempDir dir;
    // The mark at the start, the mixed line endings and the blanks around names and values must
    // not show up in the results.
    const auto file = dir.write("client.ini", "\xEF\xBB\xBF"
                                              "; comment\r\n"
                                              "[WS]\r\n"
                                              "GameId = 12.34 \r\n"
                                              "Quoted=\"  spaced  \"\r\n"
                                              "Single='x'\r\n"
                                              "Empty=\r\n"
                                              "Half=\"open\r\n"
                                              "[ extcfg ]\n"
                                              "ExtInstanceName=Second\n"
                                              "debugmode=1=2\n"
                                              "[Other]\n"
                                              "GameId=99\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"WS", "GameId", "12.34"},
        {"ws", "gameid", "12.34"},
        {"WS", "Quoted", "  spaced  "},
        {"WS", "Single", "x"},
        {"WS", "Empty", ""},
        {"WS", "Half", "\"open"},
        {"ExtCfg", "ExtInstanceName", "Second"},
        {"EXTCFG", "DebugMode", "1=2"},
        {"Other", "GameId", "99"},
        {"WS", "Missing", "fallback"},
        {"Nowhere", "GameId", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ReadIniString(file, c.section, c.key, "fallback"), c.expected)
            << c.section << "/" << c.key;
    // A file that does not exist behaves like a missing key.
    EXPECT_EQ(platform::ReadIniString(dir / "missing.ini", "WS", "GameId", "0.359"), "0.359");
}

} // namespace
