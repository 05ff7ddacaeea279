/*
 * Checks ToUtf8 and ToWide, first as a round trip over intact text, then on damaged input in each
 * direction.
 */
#include "platform/gui/GuiText.h"

#include <gtest/gtest.h>

using namespace page_host;

namespace {

TEST(GuiTextTest, RoundTripsEveryPlane) {
    const std::u16string texts[] = {u"", u"AppReady", u"\u0422\u0430\u043b\u0432\u043e\u0440\u044b",
                                    u"\U0001F600 x", u"quote\" '</script>"};
    for (const auto& text : texts) {
        const nstl::wstring wide = ToWide(ToUtf8(text));
        // Built from pointer and size, so the length is compared as well, down to the empty text.
        EXPECT_EQ(std::u16string(wide.c_str(), wide.size()), text);
    }
}

// Damaged input keeps every intact character around it, and the damage shows as U+FFFD.
TEST(GuiTextTest, BrokenInputBecomesReplacementCharacters) {
    // The literal is split because a \x escape takes every hex digit after it, and b is one.
    EXPECT_EQ(ToUtf8(std::u16string(u"a\xD800"
                                    u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ToUtf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
    const struct {
        const char* utf8;
        std::u16string intact;
    } cases[] = {
        {"a\xC0\xAF", u"a"},                                      // overlong '/'
        {"\xED\xA0\x80z", u"z"},                                  // encoded surrogate
        {"x\xE2\x82", u"x"},                                      // cut short
        {"\xFF", u""},           {"ok\xF4\x90\x80\x80!", u"ok!"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        const nstl::wstring wide = ToWide(c.utf8);
        std::u16string text(wide.c_str(), wide.size());
        // One mark is enough here; how many the damage yields is left open, since all are erased
        // before the intact text is compared.
        EXPECT_NE(text.find(u'\xFFFD'), std::u16string::npos) << c.utf8;
        std::erase(text, u'\xFFFD');
        EXPECT_EQ(text, c.intact) << c.utf8;
    }
}

} // namespace
