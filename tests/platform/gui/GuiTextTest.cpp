#include "platform/gui/GuiText.h"

#include <gtest/gtest.h>

using namespace page_host;

namespace {

TEST(GuiTextTest, RoundTripsEveryPlane) {
    const std::u16string texts[] = {u"", u"AppReady", u"\u0422\u0430\u043b\u0432\u043e\u0440\u044b",
                                    u"\U0001F600 x", u"quote\" '</script>"};
    for (const auto& text : texts) {
        const nstl::wstring wide = ToWide(ToUtf8(text));
        EXPECT_EQ(std::u16string(wide.c_str(), wide.size()), text);
    }
}

TEST(GuiTextTest, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(ToUtf8(std::u16string(u"a\xD800"
                                    u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ToUtf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
    const struct {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xE2\x82", u"\uFFFD\uFFFD"},           // cut short
        {"\xFF", u"\uFFFD"},
        {"ok\xF4\x90\x80\x80", u"ok\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        const nstl::wstring wide = ToWide(c.utf8);
        EXPECT_EQ(std::u16string(wide.c_str(), wide.size()), c.wide) << c.utf8;
    }
}

} // namespace
