/*
 * Checks that a path built from narrow or UTF-16 text comes out as UTF-8 with forward slashes and
 * remembers which kind it was made from. A table covers the conversions, and a separate test
 * covers null names.
 */
#include "io/SystemPath.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct PathCase {
    const char* name;
    SystemPath path;
    std::string expected;
    bool wide;
};

class SystemPathForm : public testing::TestWithParam<PathCase> {};

TEST_P(SystemPathForm, IsUtf8WithForwardSlashes) {
    const PathCase& form = GetParam();
    EXPECT_EQ(form.path.str(), form.expected);
    EXPECT_EQ(form.path.IsWide(), form.wide);
    EXPECT_FALSE(form.path.IsNull());
}

// A full surrogate pair becomes one four-byte sequence, while a lone surrogate becomes EF BF BD,
// the replacement character U+FFFD. The split literals keep the letter b from being read as part
// of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPathForm,
    testing::Values(
        PathCase{"NarrowBackslashes", SystemPath("..\\Personal\\a.cfg"), "../Personal/a.cfg", false},
        PathCase{"NarrowAbsolute", SystemPath("/opt/game/bin"), "/opt/game/bin", false},
        PathCase{"NarrowUtf8Kept", SystemPath("Sch\xC3\xA4tze/x"), "Sch\xC3\xA4tze/x", false},
        PathCase{"WideMixed", SystemPath(u"C:/Game\\data\\f.pak"), "C:/Game/data/f.pak", true},
        PathCase{"WideOutsideTheBasicPlane", SystemPath(u"\U0001F600\\x"), "\xF0\x9F\x98\x80/x", true},
        PathCase{"WideLoneSurrogate",
                 SystemPath(u"a\xD800"
                            u"b"),
                 "a\xEF\xBF\xBD"
                 "b",
                 true},
        PathCase{"NstlNarrow", SystemPath(nstl::string("a\\b")), "a/b", false},
        PathCase{"NstlWide", SystemPath(nstl::wstring(u"\x00E9t\x00E9\\f")), "\xC3\xA9t\xC3\xA9/f", true},
        PathCase{"Empty", SystemPath(u""), "", true}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A null name is also empty, but the table's empty string is not null.
TEST(SystemPath, NullNamesAreKnownAsSuch) {
    EXPECT_TRUE(SystemPath(static_cast<const char*>(nullptr)).IsNull());
    const SystemPath wide(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(wide.IsNull());
    EXPECT_TRUE(wide.IsWide());
    EXPECT_TRUE(wide.IsEmpty());
}

} // namespace
