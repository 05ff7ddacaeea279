/*
 * Checks how one line of configuration text becomes a typed value and how a value becomes a line
 * again. ParseLine splits a line into name, value and tokens, TypeValue turns the value text into
 * a Global::Value, and FormatLine goes the other way. Tables cover each step alone, two tests
 * cover settings that FormatLine refuses, and the last test sends values through all three in
 * turn. Texts are narrowed before they are compared.
 */
#include "basic/ConfigLine.h"

#include "SettingsTestText.h"
#include "support/ReportCapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using settings_test::Narrow;
using settings_test::Wide;

std::vector<std::string> Tokens(const Config::Line& line) {
    std::vector<std::string> result;
    for (const nstl::wstring& token : line.tokens)
        result.push_back(Narrow(token));
    return result;
}

TEST(ConfigLineTest, ParsesEveryKindOfLine) {
    // Line has flags for comments and assignments only. Command and NameOnly both expect the two
    // flags to be false and differ just in whether a value follows the name.
    enum Kind { Comment, Assignment, Command, NameOnly };
    // An equals sign makes an assignment only right after the first word: in "alias go = start 1"
    // it is an ordinary token. Brackets split tokens outside quotes but not inside, so "f(x)"
    // gives four tokens and "\"(a)\"" one. The value keeps its inner spacing, as in "arg1  arg2",
    // and loses the blanks around it.
    struct Case {
        const char* text;
        Kind kind;
        const char* name;
        const char* value;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", Comment, "", "", {}},
        {" \t \r\n", Comment, "", "", {}},
        {"; semicolon", Comment, "", "", {}},
        {"# number sign", Comment, "", "", {}},
        {"// two slashes", Comment, "", "", {}},
        {"   // indented", Comment, "", "", {}},
        {"name = value", Assignment, "name", "value", {"value"}},
        {"name=value", Assignment, "name", "value", {"value"}},
        {"  name   =   \"a b\"  ", Assignment, "name", "\"a b\"", {"\"a b\""}},
        {"name =", Assignment, "name", "", {}},
        {"name", NameOnly, "name", "", {}},
        {"name   ", NameOnly, "name", "", {}},
        {"/ x", Command, "/", "x", {"x"}},
        {"cmd arg1  arg2", Command, "cmd", "arg1  arg2", {"arg1", "arg2"}},
        {"cmd \"a b\" c", Command, "cmd", "\"a b\" c", {"\"a b\"", "c"}},
        {"cmd f(x) [y]{z}",
         Command,
         "cmd",
         "f(x) [y]{z}",
         {"f", "(", "x", ")", "[", "y", "]", "{", "z", "}"}},
        {"cmd \"(a)\" b", Command, "cmd", "\"(a)\" b", {"\"(a)\"", "b"}},
        {"alias go = start 1", Command, "alias", "go = start 1", {"go", "=", "start", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Config::Line line;
        // Parsing succeeds for every row, blank lines and comments included, so callers must look
        // at the flags to tell them apart.
        EXPECT_TRUE(Config::ParseLine(Wide(c.text), &line));
        // The raw text keeps everything, including indentation and the line end.
        EXPECT_EQ(Narrow(line.raw), c.text);
        EXPECT_EQ(line.isComment, c.kind == Comment);
        EXPECT_EQ(line.isAssignment, c.kind == Assignment);
        EXPECT_EQ(Narrow(line.name), c.name);
        EXPECT_EQ(Narrow(line.value), c.value);
        EXPECT_EQ(Tokens(line), c.tokens);
    }
}

TEST(ConfigLineTest, TypesAssignedValues) {
    using Config::ValueType;
    // A leading quote decides for text, even if it is never closed, and only the outer quotes are
    // removed, so inner ones survive. Without quotes, "12abc" is read as 12 from its leading
    // digits, while "True" is invalid because the words match by case.
    struct Case {
        const char* text;
        ValueType type;
        const char* stringValue; // for texts
        double number;           // for booleans and numbers
    } cases[] = {
        {"\"a b\"", ValueType::Text, "a b", 0},
        {"\"a b", ValueType::Text, "a b", 0},
        {"\"\"", ValueType::Text, "", 0},
        {"\"", ValueType::Text, "", 0},
        {"\"say \"hi\"\"", ValueType::Text, "say \"hi\"", 0},
        {"\"8080\"", ValueType::Text, "8080", 8080},
        {"true", ValueType::Boolean, nullptr, 1},
        {"false", ValueType::Boolean, nullptr, 0},
        {"7", ValueType::Number, nullptr, 7},
        {"-0.5", ValueType::Number, nullptr, -0.5},
        {"12abc", ValueType::Number, nullptr, 12},
        {"1e3", ValueType::Number, nullptr, 1000},
        {"True", ValueType::Invalid, nullptr, 0},
        {"a b", ValueType::Invalid, nullptr, 0},
        {"abc", ValueType::Invalid, nullptr, 0},
        {"", ValueType::Invalid, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, so a value that stays at NONE shows that an invalid text wrote
        // nothing.
        Global::Value value;
        EXPECT_EQ(Config::TypeValue(Wide(c.text), &value), c.type);
        if (c.type == ValueType::Invalid) {
            EXPECT_EQ(value.kind, Global::Value::NONE) << "left alone";
        } else if (c.type == ValueType::Text) {
            EXPECT_EQ(value.kind, Global::Value::STRING);
            EXPECT_EQ(Narrow(value.text), c.stringValue);
            // A text carries a number as well: the quoted "8080" gives 8080, and a text that does
            // not start as a number gives 0.
            EXPECT_DOUBLE_EQ(value.number, c.number);
        } else {
            // Booleans are stored as the numbers 1 and 0; only the returned type tells them from
            // numbers.
            EXPECT_EQ(value.kind, Global::Value::NUMBER);
            EXPECT_DOUBLE_EQ(value.number, c.number);
        }
    }
}

TEST(ConfigLineTest, FormatsTheSavedFormOfEachValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers that fit 64 bits are written with all digits: 2147483647 stays as it is, where
    // "%g" would give 2.14748e+09. Other numbers keep six significant digits, so 1234567.5 loses
    // its end. The limits are uneven: -2^63 still fits, but +2^63 is one past the largest integer
    // and takes the "%g" form. A boolean is saved as 1 or 0 and so reads back as a number.
    struct Case {
        Global::Value value;
        const char* line;
    } cases[] = {
        {Global::Value(7), "n = 7"},
        {Global::Value(7.000000001), "n = 7"},
        {Global::Value(0.5), "n = 0.5"},
        {Global::Value(-2.5), "n = -2.5"},
        {Global::Value(-3), "n = -3"},
        {Global::Value(-0.0), "n = 0"},
        {Global::Value(1234567.5), "n = 1.23457e+06"},
        {Global::Value(true), "n = 1"},
        {Global::Value(false), "n = 0"},
        {Global::Value(2147483647), "n = 2147483647"},
        {Global::Value(9e18), "n = 9000000000000000000"},
        {Global::Value(-9223372036854775808.0), "n = -9223372036854775808"},
        // Beyond 64 bits and not finite: no integer conversion, the "%g" text.
        {Global::Value(9223372036854775808.0), "n = 9.22337e+18"},
        {Global::Value(1e30), "n = 1e+30"},
        {Global::Value(inf), "n = inf"},
        {Global::Value(-inf), "n = -inf"},
        {Global::Value(std::numeric_limits<double>::quiet_NaN()), "n = nan"},
        {Global::Value(u"a b"), "n = \"a b\""},
        {Global::Value(u""), "n = \"\""},
        {Global::Value(u"say \"hi\""), "n = \"say \"hi\"\""},
        {Global::Value(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A value of no kind gives an empty string, without even the name, so an empty result
        // means there is nothing to save.
        EXPECT_EQ(Narrow(Config::FormatLine(c.value, u"n")), c.line);
    }
}

TEST(ConfigLineTest, ATextWithALineBreakIsNotFormatted) {
    testing_support::ReportCapture reports;
    // Written as it stands, the first text would come back as two lines, the second of them
    // setting b. A lone CR is refused too, since the memory reader ends a line there.
    for (const char16_t* text : {u"a\nb = 1", u"a\r", u"\r\nhostIP = \"x\""}) {
        EXPECT_TRUE(Config::FormatLine(Global::Value(text), u"login").empty());
    }
    EXPECT_TRUE(reports.contains("text with a line break not saved: login"));
}

TEST(ConfigLineTest, ANameStartingWithAByteOrderMarkIsNotFormatted) {
    // The readers drop that mark at the start of a line: saved, the setting would come back as "key".
    testing_support::ReportCapture reports;
    // The name alone decides, so both a number and a text are refused.
    for (const Global::Value& value : {Global::Value(1), Global::Value(u"text")})
        EXPECT_TRUE(Config::FormatLine(value, u"\uFEFFkey").empty());
    EXPECT_TRUE(reports.contains("name starting with a byte-order mark not saved: \xEF\xBB\xBFkey"));
    // At the end of the name the mark is harmless, because the readers drop it only at the start
    // of a line.
    EXPECT_FALSE(Config::FormatLine(Global::Value(1), u"key\uFEFF").empty());
}

TEST(ConfigLineTest, FormattedLinesParseBackToTheSameValue) {
    // Chosen for what could get lost on the way: inner quotes, blanks at the ends that ParseLine
    // would trim if they were not quoted, and an empty text, which needs its quotes because a bare
    // "key =" types as invalid.
    const Global::Value values[] = {Global::Value(42), Global::Value(0.25),
                                    Global::Value(u"with \"quotes\" inside"),
                                    Global::Value(u" leading and trailing "), Global::Value(u"")};
    for (const Global::Value& value : values) {
        const nstl::wstring text = Config::FormatLine(value, u"key");
        SCOPED_TRACE(Narrow(text));
        Config::Line line;
        Config::ParseLine(text, &line);
        // Stops here on failure, since the name and value checked below have their meaning only
        // for an assignment.
        ASSERT_TRUE(line.isAssignment);
        EXPECT_EQ(Narrow(line.name), "key");
        Global::Value back;
        // Only Invalid is ruled out here; the kind is compared next, which tells texts from
        // numbers.
        EXPECT_NE(Config::TypeValue(line.value, &back), Config::ValueType::Invalid);
        EXPECT_EQ(back.kind, value.kind);
        EXPECT_EQ(Narrow(back.text), Narrow(value.text));
    }
}

} // namespace
