/*
 * Checks splitting a Windows command line, quoting its parts and joining them again, mostly with
 * tables of exact texts. The program name and the arguments obey different rules: backslashes in
 * the name are plain characters, while in an argument they can escape a quote. Quoting therefore
 * has one function for each. The join test ties them together by splitting each joined line and
 * expecting the same list back.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using platform::JoinWindowsCommandLine;
using platform::QuoteWindowsArgument;
using platform::QuoteWindowsProgramName;
using platform::SplitWindowsCommandLine;

namespace {

struct SplitCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string line;
    std::vector<std::string> expected;
};

class SplitWindowsCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLineTest, GivesTheArgumentsTheRuntimeGives) {
    EXPECT_EQ(SplitWindowsCommandLine(GetParam().line), GetParam().expected);
}

// In an argument, backslashes are special only in a run directly before a quote. Each pair gives
// one backslash, and one left over makes the quote an ordinary character. Three before a quote
// thus give a backslash and a quote, while four give two backslashes and the quote opens or closes
// quoting. Within quotes, a doubled quote gives one quote. A blank at the very start ends an empty
// program name, whereas blanks between arguments are merely skipped.
const SplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"PlainWords", "prog a b", {"prog", "a", "b"}},
    {"BlanksAndTabsSeparate", "prog  a\t\tb \t", {"prog", "a", "b"}},
    {"LeadingBlankGivesAnEmptyProgramName", " prog a", {"", "prog", "a"}},
    {"QuotedProgramKeepsBlanksAndBackslashes",
     "\"C:\\Program Files\\Game\\RAdizo.exe\" -x",
     {"C:\\Program Files\\Game\\RAdizo.exe", "-x"}},
    {"ProgramNameBackslashDoesNotEscapeAQuote", "\"C:\\dir\\\"x y", {"C:\\dir\\x", "y"}},
    {"QuotedArgumentKeepsBlanks", "prog \"a b\" c", {"prog", "a b", "c"}},
    {"QuotesInsideAWordJoinItsParts", "prog a\"b c\"d", {"prog", "ab cd"}},
    {"BackslashesNotBeforeAQuoteAreLiteral",
     "prog a\\\\b \\\\server\\share",
     {"prog", "a\\\\b", "\\\\server\\share"}},
    {"EscapedQuote", "prog a\\\"b", {"prog", "a\"b"}},
    {"TwoBackslashesThenQuoteOpensQuoting", "prog a\\\\\"b c\"", {"prog", "a\\b c"}},
    {"ThreeBackslashesThenQuoteGiveBackslashAndQuote", "prog a\\\\\\\"b", {"prog", "a\\\"b"}},
    {"FourBackslashesThenQuoteGiveTwoBackslashes", "prog a\\\\\\\\\"b\"", {"prog", "a\\\\b"}},
    {"DoubledQuoteInsideQuotesIsAQuote", "prog \"a\"\"b\"", {"prog", "a\"b"}},
    {"DoubledQuoteThenClosingQuote", "prog \"a\"\"\"b\"", {"prog", "a\"b"}},
    {"EmptyQuotedArguments", "prog \"\" \"\"", {"prog", "", ""}},
    {"QuotedTrailingBackslashPair", "prog \"a\\\\\" b", {"prog", "a\\", "b"}},
    {"UnterminatedQuoteRunsToTheEnd", "prog \"abc def", {"prog", "abc def"}},
    {"Utf8PassesThrough", "prog \"Пуск игры\" ü", {"prog", "Пуск игры", "ü"}},
    {"GameLine",
     "RAdizo.exe -launch 0123456789ABCDEF0123456789ABCDEF -authkey K-1 -playhall 1",
     {"RAdizo.exe", "-launch", "0123456789ABCDEF0123456789ABCDEF", "-authkey", "K-1", "-playhall", "1"}},
    {"RestartLine",
     "\"/game/bin/Launcher.exe\" /droptemp \"/game/Patches/Temp\" /UAC /authkey KEY",
     {"/game/bin/Launcher.exe", "/droptemp", "/game/Patches/Temp", "/UAC", "/authkey", "KEY"}},
    // A folder written with a trailing backslash escapes its closing quote, as it does on Windows.
    {"FolderWithTrailingBackslashSwallowsTheQuote",
     "\"C:\\Game\\bin\\Launcher.exe\" /update \"C:\\Game\\\" -UAC",
     {"C:\\Game\\bin\\Launcher.exe", "/update", "C:\\Game\" -UAC"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitWindowsCommandLineTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(QuoteWindowsArgument, QuotesOnlyWhatNeedsIt) {
    // A lone backslash needs no quoting, but once a text is quoted, a run at its end is doubled so
    // that it cannot escape the closing quote. The empty argument needs its quotes, or it would
    // vanish from the line. A backslash before a quote becomes three: two for itself and one for
    // the quote.
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\b"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a b\\", "\"a b\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

TEST(QuoteWindowsArgument, AlwaysQuotesEvenPlainTextsAndStillSplitsBack) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"trailing\\", "\"trailing\\\\\""},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
    };
    for (const auto& c : cases) {
        const std::string quoted = QuoteWindowsArgument(c.argument, platform::WindowsQuoting::Always);
        EXPECT_EQ(quoted, c.quoted) << c.argument;
        // The leading "p " takes the place of the program name. Without it the quoted text would
        // be split by the name's rules, where a backslash does not escape a quote.
        EXPECT_EQ(SplitWindowsCommandLine("p " + quoted), (std::vector<std::string>{"p", c.argument}));
    }
}

TEST(QuoteWindowsProgramName, QuotesBlanksAndRefusesQuotes) {
    EXPECT_EQ(QuoteWindowsProgramName("RAdizo.exe"), "RAdizo.exe");
    EXPECT_EQ(QuoteWindowsProgramName("C:\\Program Files\\x.exe"), "\"C:\\Program Files\\x.exe\"");
    EXPECT_EQ(QuoteWindowsProgramName(""), "\"\"");
    // A quote cannot be written inside a program name, because no escape exists there, so the
    // result is empty. An empty name gives two quotes instead, which keeps the two cases apart.
    EXPECT_EQ(QuoteWindowsProgramName("a\"b"), "");
    EXPECT_EQ(JoinWindowsCommandLine({"a\"b", "x"}), "");
    // An empty list gives the same empty line as a refused program name, so the result alone does
    // not tell a caller which of them happened.
    EXPECT_EQ(JoinWindowsCommandLine({}), "");
}

TEST(JoinWindowsCommandLine, SplitsBackIntoTheSameArguments) {
    // The first entry of each list holds no quote, since joining would then be refused. The other
    // entries mix blanks, quotes and trailing backslashes, where a wrong number of backslashes
    // would merge or split arguments.
    const std::vector<std::vector<std::string>> vectors = {
        {"prog"},
        {"C:\\Program Files\\Game\\bin\\Launcher.exe", "/update", "C:\\Game\\", "-UAC"},
        {"/opt/game/RAdizo.exe", "", "a b", "a\"b", "a\\", "a\\\\\"", "tab\there", "\\\\server\\share\\"},
        {"prog", "\"", "\\", "\\\"", "\"\"", " ", "end\\\\"},
        {"", "first argument after an empty program name"},
        {"prog", "Пуск игры", "ü\\\"ö"},
    };
    for (const auto& arguments : vectors) {
        const std::string line = JoinWindowsCommandLine(arguments);
        // Only this direction is exact. Lines that differ in blanks or needless quotes can split
        // into the same list, so a line need not come back from its arguments unchanged.
        EXPECT_EQ(SplitWindowsCommandLine(line), arguments) << line;
    }
}

} // namespace
