/*
 * Compares the formatter with the C library where both know a conversion, and with written-out
 * results elsewhere: the Windows length prefixes, text of the other character width, null or
 * unterminated text and output that is too long. Narrow formats produce UTF-8 and count bytes,
 * wide ones produce UTF-16 and count 16-bit units. The static forms return text that lasts until
 * the next static call on the same thread, so the tests copy what they still need. The remaining
 * tests join strings with StrCpy2, with its report on overlong parts, and turn numbers into wide
 * text.
 */
#include "basic/StrFmt.h"

#include "basic/StrProc.h"
#include "support/ReportCapture.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Data and size are used instead of a C string, so a NUL inside the result or after it would show
// up as a difference.
std::string Bytes(const nstl::string& s) {
    return std::string(s.data(), s.size());
}
// The units are taken over without conversion, so a lone surrogate stays visible in a comparison.
std::u16string Units(const nstl::wstring& s) {
    return std::u16string(s.data(), s.size());
}

// ---- agreement with the C library on the conversions both know ----

TEST(StrFmtNarrow, StandardConversionsMatchTheCLibrary) {
    // Nine flag sets, nine fields and twenty-one conversions are combined. The brackets in the
    // format make blanks at either end visible, as in "[%-8lld]".
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-+", "0+", "# 0"};
    const char* fields[] = {"", "8", "1", ".0", ".3", "10.4", "*", ".*", "*.*"};
    int checked = 0;
    for (const char* flags : flagSets) {
        for (const char* field : fields) {
            for (const char* conversion : {"d",  "i", "u", "x", "X", "o", "lld", "llx", "hhd", "hu", "zu",
                                           "ld", "f", "e", "E", "g", "G", "a",   "c",   "s",   "%"}) {
                const std::string format = std::string("[%") + flags + field + conversion + "]";
                SCOPED_TRACE(format);
                // Room is plentiful: the longest results come from 6.02e23 under %f, with 24
                // digits before the point and six after it.
                char expected[512];
                nstl::string actual;
                // For lld this is the l, not the d. Only conversions without a length prefix match
                // the single letters tested below; the others are sorted by their prefix.
                const char c = conversion[0];
                // What stands before the last letter: "ll" for lld, "hh" for hhd and nothing for
                // d.
                const std::string length(conversion, std::string(conversion).size() - 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat"
                // Width and precision given as '*' come first, in the order they appear.
                auto run = [&](auto value) {
                    // Gives 0, 1 or 2. Both "*" and ".*" count as 1 and are told apart below,
                    // because the extra argument is a width in one case and a precision in the
                    // other.
                    const int stars = static_cast<int>(std::string(field).find('*') != std::string::npos) +
                                      static_cast<int>(std::string(field).find("*.*") != std::string::npos);
                    if (stars == 0) {
                        std::snprintf(expected, sizeof expected, format.c_str(), value);
                        actual = StrFmt::Format(format.c_str(), value);
                    } else if (std::string(field) == ".*") {
                        std::snprintf(expected, sizeof expected, format.c_str(), 3, value);
                        actual = StrFmt::Format(format.c_str(), 3, value);
                    } else if (stars == 1) {
                        // A negative width taken from an argument means left-justified, so -9 acts
                        // like the flag - with width 9.
                        std::snprintf(expected, sizeof expected, format.c_str(), -9, value);
                        actual = StrFmt::Format(format.c_str(), -9, value);
                    } else {
                        std::snprintf(expected, sizeof expected, format.c_str(), 12, 2, value);
                        actual = StrFmt::Format(format.c_str(), 12, 2, value);
                    }
                };
#pragma GCC diagnostic pop
                if (c == 'f' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a') {
                    // The first value is compared at once because the next run overwrites both
                    // results; the second is compared by the check after the chain.
                    run(-1234.5678);
                    EXPECT_EQ(Bytes(actual), expected);
                    run(6.02e23);
                } else if (c == 'c') {
                    run('Q');
                } else if (c == 's') {
                    run("text");
                } else if (c == '%') {
                    continue; // flags on "%%" mean nothing and are not portable
                } else if (length == "ll") {
                    // The argument must have exactly the type the prefix announces, or both sides
                    // would read it wrongly. Values beyond 32 bits are used for ll, z and l, so an
                    // argument cut to 32 bits would be noticed.
                    run(-9000000000ll);
                } else if (length == "z") {
                    run(static_cast<size_t>(123456789012));
                } else if (length == "l") {
                    run(-7000000000l);
                } else {
                    // This int also serves the h and hh prefixes, which narrow it: under %hhd only
                    // its low byte counts and -1234567 prints as 121.
                    run(-1234567);
                }
                EXPECT_EQ(Bytes(actual), expected);
                ++checked;
            }
        }
    }
    // The loops give 9 * 9 * 21 = 1701 combinations, less the 81 skipped for "%", so 1620 are
    // checked. The bound catches a table or branch that drops out unnoticed.
    EXPECT_GT(checked, 1000);
}

// ---- the original platform's format texts ----

TEST(StrFmtNarrow, WindowsOnlyFormatsAreTranslated) {
    const char16_t wide[] = u"\u00e9t\u00e9 \U0001F600";
    // A high surrogate without its partner. It must become U+FFFD without swallowing the b behind
    // it.
    const char16_t damaged[] = {u'a', 0xD800, u'b', 0};
    // The calls run while the table is built, so the loop only compares. Sizes are chosen to
    // expose a wrong width: 1 << 40 under %Iu would print 0 if it were cut to 32 bits. %S takes
    // UTF-16 text here, and a lone surrogate under %wc becomes U+FFFD.
    const struct {
        nstl::string actual;
        std::string expected;
    } cases[] = {
        {StrFmt::Format("%I64d", INT64_MIN), "-9223372036854775808"},
        {StrFmt::Format("%I64u|%I64x", UINT64_MAX, int64_t{0xABCDEF012345}),
         "18446744073709551615|abcdef012345"},
        {StrFmt::Format("%I32d %d", -5, 7), "-5 7"},
        {StrFmt::Format("%Iu", size_t{1} << 40), "1099511627776"},
        {StrFmt::Format("%12I64d|", int64_t{42}), "          42|"},
        {StrFmt::Format("%S", wide), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {StrFmt::Format("%ls|%ws", wide, u"x"), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80|x"},
        {StrFmt::Format("%S", damaged), "a\xEF\xBF\xBD"
                                        "b"},
        {StrFmt::Format("%hs %s", "narrow", "too"), "narrow too"},
        {StrFmt::Format("%C%lc%wc", u'\u00e9', u'x', u'\xDC00'), "\xC3\xA9x\xEF\xBF\xBD"},
        {StrFmt::Format("[%6S]", u"\u00e9"), "[    \xC3\xA9]"}, // width and precision count bytes
        {StrFmt::Format("[%.2S]", u"\u00e9\u00e9"), "[\xC3\xA9]"},
        {StrFmt::Format("[%.3S]", u"\U0001F600"), "[]"}, // never half a character
        {StrFmt::Format("[%-5.1S]", u"abc"), "[a    ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(c.actual), c.expected);
}

TEST(StrFmtNarrow, OddInputIsHandledSafely) {
    // In the C library %n would store the number of characters written so far, here 2. The value
    // must still be 12345 afterwards.
    int untouched = 12345;
    // An unknown conversion is copied as it stands and uses up no argument, so in "%y%d" the 5
    // goes to %d. A percent sign at the end stays, and a width on "%%" is dropped.
    const struct {
        nstl::string actual;
        std::string expected;
    } cases[] = {
        {StrFmt::Format("ab%ncd", &untouched), "abcd"},
        {StrFmt::Format("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
         "(null)|(null)"},
        {StrFmt::Format("100%"), "100%"},
        {StrFmt::Format("%y%d", 5), "%y5"},
        {StrFmt::Format("%5%|"), "%|"},
        {StrFmt::Format(""), ""},
        {StrFmt::Format(nullptr), ""},
        {StrFmt::Format("%.3s", "abcdef"), "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(c.actual), c.expected);
    EXPECT_EQ(untouched, 12345);

    // A precision allows text without a terminating NUL: nothing beyond it may be read.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(Bytes(StrFmt::Format("%.3s", unterminated)), "xyz");
    const char16_t wideUnterminated[2] = {u'p', u'q'};
    EXPECT_EQ(Bytes(StrFmt::Format("%.2S", wideUnterminated)), "pq");
    const char16_t pairUnterminated[2] = {0xD83D, 0xDE00};
    // The pair is one character of four UTF-8 bytes. A precision of 4 lets it through whole, and 3
    // leaves nothing.
    EXPECT_EQ(Bytes(StrFmt::Format("%.4S|%.3S", pairUnterminated, pairUnterminated)), "\xF0\x9F\x98\x80|");
    EXPECT_EQ(Units(StrFmt::FormatW(u"%.3S", unterminated)), u"xyz");
    const char accentUnterminated[2] = {'\xC3', '\xA9'};
    // The wide format counts units of its output, not bytes of its input: both bytes of the
    // accented letter are read to fill a precision of 1.
    EXPECT_EQ(Units(StrFmt::FormatW(u"%.1S", accentUnterminated)), u"\u00e9");
    EXPECT_EQ(Units(StrFmt::FormatW(u"%.2s", wideUnterminated)), u"pq");
}

TEST(StrFmtNarrow, PrecisionNeverCutsACharacterApart) {
    // The euro sign takes three bytes, so "a" plus the sign needs a precision of 4. With 3 the
    // limit falls inside the sign and only the a is written.
    const struct {
        nstl::string actual;
        std::string expected;
    } cases[] = {
        {StrFmt::Format("[%.1s]", "\xC3\xA9z"), "[]"},
        {StrFmt::Format("[%.2s]", "\xC3\xA9z"), "[\xC3\xA9]"},
        {StrFmt::Format("[%.3s]", "a\xE2\x82\xAC"), "[a]"},
        {StrFmt::Format("[%.4s]", "a\xE2\x82\xAC"), "[a\xE2\x82\xAC]"},
        {StrFmt::Format("[%.3s]", "\xF0\x9F\x98\x80"), "[]"},
        {StrFmt::Format("[%.5s]", "\xF0\x9F\x98\x80!"), "[\xF0\x9F\x98\x80!]"},
        // The padding counts what is written, not what the precision allowed.
        {StrFmt::Format("[%4.2s]", "a\xC3\xA9"), "[   a]"},
        {StrFmt::Format("[%-4.1s]", "\xC3\xA9"), "[    ]"},
        // Bytes that begin no sequence are not ours to mend: they pass as they are.
        {StrFmt::Format("[%.2s]", "\x80\x80x"), "[\x80\x80]"},
        {StrFmt::Format("[%.1s]", "\xFFx"), "[\xFF]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(c.actual), c.expected);

    // The cut looks only at what the precision allows, so text without a terminator is fine.
    const char accentUnterminated[3] = {'x', '\xC3', '\xA9'};
    // The limit of 2 ends after the lead byte 0xC3. That byte alone tells that the character is
    // incomplete, so the 0xA9 behind it need not be looked at.
    EXPECT_EQ(Bytes(StrFmt::Format("%.2s", accentUnterminated)), "x");
}

TEST(StrFmtNarrow, LongOutputIsCutAtTheBufferLimit) {
    const std::string big(70000, 'a');
    const nstl::string out = StrFmt::Format("%s", big.c_str());
    EXPECT_EQ(out.size(), StrFmt::kMaxLength);
    EXPECT_EQ(Bytes(out), big.substr(0, StrFmt::kMaxLength));
    // Padding and decimals are cut like text. The last case has a width that no 32-bit int can
    // hold; it must still give a full buffer and not wrap round to a small or negative width.
    EXPECT_EQ(StrFmt::Format("%70000d", 1).size(), StrFmt::kMaxLength);
    EXPECT_EQ(StrFmt::Format("%.70000f", 1.0).size(), StrFmt::kMaxLength);
    EXPECT_EQ(StrFmt::Format("%999999999999d|", 1).size(), StrFmt::kMaxLength);
}

// ---- wide formats over UTF-16 ----

TEST(StrFmtWide, FormatsUtf16) {
    // The meanings are the reverse of the narrow format: %s and %c take UTF-16, while %S, %hs and
    // %hc take narrow text. Precision and width count units, so a surrogate pair needs 2. The
    // value 2.25 prints as 2.2 because it lies exactly halfway and goes to the even digit.
    const struct {
        nstl::wstring actual;
        std::u16string expected;
    } cases[] = {
        {StrFmt::FormatW(u"%s=%d", u"size", 42), u"size=42"},
        {StrFmt::FormatW(u"\u65e5 %s \U0001F600", u"\U0001F601"), u"\u65e5 \U0001F601 \U0001F600"},
        {StrFmt::FormatW(u"%S|%hs", "\xC3\xA9", "b"), u"\u00e9|b"},
        {StrFmt::FormatW(u"%S", "a\xC0\xAF"), u"a\uFFFD\uFFFD"},
        {StrFmt::FormatW(u"%ls %ws", u"l", u"w"), u"l w"},
        {StrFmt::FormatW(u"%c%C%hc", u'\u00e9', 'n', 'h'), u"\u00e9nh"},
        {StrFmt::FormatW(u"%I64d %u %x %5.1f", INT64_MAX, 7u, 255u, 2.25), u"9223372036854775807 7 ff   2.2"},
        {StrFmt::FormatW(u"[%-4s][%4s]", u"ab", u"cd"), u"[ab  ][  cd]"},
        {StrFmt::FormatW(u"[%.1s]", u"\U0001F600x"), u"[]"},
        {StrFmt::FormatW(u"[%.2s]", u"\U0001F600x"), u"[\U0001F600]"},
        {StrFmt::FormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {StrFmt::FormatW(u"%%%q"), u"%%q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Units(c.actual), c.expected);
}

TEST(StrFmtWide, LongOutputIsCutAtTheBufferLimit) {
    // Each of these characters is one unit but three UTF-8 bytes; the full length shows that the
    // limit counts units here.
    const std::u16string big(70000, u'\u4e2d');
    EXPECT_EQ(StrFmt::FormatW(u"%s", big.c_str()).size(), StrFmt::kMaxLength);
    EXPECT_EQ(StrFmt::FormatW(u"%70000d", 1).size(), StrFmt::kMaxLength);
}

// ---- static forms ----

TEST(StrFmtStatic, TextStaysValidUntilTheNextStaticCall) {
    const char* first = StrFmt::FormatStatic("%d-%s", 7, "x");
    EXPECT_STREQ(first, "7-x");
    // Copied now because the pointer in first may no longer be used for the old text after the
    // next static call.
    const std::string kept = first;
    const char* second = StrFmt::FormatStatic("%s", "other");
    EXPECT_STREQ(second, "other");
    EXPECT_EQ(kept, "7-x");
    EXPECT_STREQ(StrFmt::ClearStatic(), "");
    EXPECT_STREQ(StrFmt::CopyStatic("copied"), "copied");
    EXPECT_STREQ(StrFmt::CopyStatic(nullptr), "");
    EXPECT_EQ(std::string(StrFmt::CopyStatic(std::string(70000, 'c').c_str())).size(), StrFmt::kMaxLength);
    EXPECT_EQ(std::string(StrFmt::FormatStatic("%s", std::string(70000, 'f').c_str())).size(),
              StrFmt::kMaxLength);
}

TEST(StrFmtStatic, ArgumentsMayBeTheCurrentStaticText) {
    // The inner call runs first and leaves "folder/name" in the static text, which is then an
    // argument of the outer call. The outer one has to finish reading it before it overwrites the
    // buffer.
    EXPECT_STREQ(StrCpy2("root", '/', StrCpy2("folder", '/', "name")), "root/folder/name");
    EXPECT_STREQ(StrCpy2(StrFmt::CopyStatic("left"), "right"), "leftright");
    EXPECT_STREQ(StrFmt::FormatStatic("<%s>", StrFmt::FormatStatic("%d", 5)), "<5>");
    // Source and target overlap here, shifted by one character, so the copy must cope with reading
    // from the text it is replacing.
    EXPECT_STREQ(StrFmt::CopyStatic(StrFmt::CopyStatic("twice") + 1), "wice");
}

TEST(StrFmtStatic, EachThreadHasItsOwnBuffer) {
    const char* mine = StrFmt::FormatStatic("main %d", 1);
    std::string seenByOther;
    std::thread other([&] {
        const char* theirs = StrFmt::FormatStatic("other %d", 2);
        // Copied inside the thread, since its next call replaces the text and its buffer belongs
        // to it alone.
        seenByOther = theirs;
        StrFmt::FormatStatic("other again");
    });
    // After the join the other thread has finished, so seenByOther can be read without a lock.
    other.join();
    EXPECT_STREQ(mine, "main 1");
    EXPECT_EQ(seenByOther, "other 2");
}

TEST(StrFmtStatic, StrCpy2JoinsAndReportsOverlongParts) {
    EXPECT_STREQ(StrCpy2("dir", '\\', "file"), "dir\\file");
    EXPECT_STREQ(StrCpy2("dir", "file"), "dirfile");
    EXPECT_STREQ(StrCpy2("", ""), "");

    const struct {
        std::size_t a, b;
        bool separator;
        bool reported;
        // The line number the report carries: 51 for the form with a separator and 66 for the one
        // without, which tells the two apart although their text is the same.
        unsigned line;
    } cases[] = {
        {32767, 32767, false, false, 0}, // 65534 + 1 fits
        {32767, 32768, false, true, 66}, // 65535 + 1 does not
        {32767, 32766, true, false, 0},  // 65533 + 2 fits
        {32767, 32767, true, true, 51},  {70000, 10, true, true, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "+" << c.b << (c.separator ? " with separator" : ""));
        const std::string a(c.a, 'a');
        const std::string b(c.b, 'b');
        // Created anew for each row, so the entries counted below come from this one call.
        testing_support::ReportCapture reports;
        const std::string joined =
            c.separator ? StrCpy2(a.c_str(), '/', b.c_str()) : StrCpy2(a.c_str(), b.c_str());
        const std::string full = c.separator ? a + "/" + b : a + b;
        // Overlong parts are still joined and then cut at the limit; the report comes in addition
        // to the shortened text, not in place of it.
        EXPECT_EQ(joined, full.substr(0, StrFmt::kMaxLength));
        if (c.reported) {
            const auto entries = reports.entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].source, "StrFmt");
            EXPECT_EQ(entries[0].line, c.line);
            EXPECT_EQ(entries[0].text, "StrCpy2: too long strings!");
        } else {
            EXPECT_TRUE(reports.entries().empty());
        }
    }
}

// ---- numbers as wide text ----

TEST(StrFmtNumbers, NumbersToWideText) {
    // Whole numbers come without a decimal point and large ones in exponent form, as %g writes
    // them.
    EXPECT_EQ(Units(StrProc::DoubleToWString(0.5)), u"0.5");
    EXPECT_EQ(Units(StrProc::DoubleToWString(3)), u"3");
    EXPECT_EQ(Units(StrProc::DoubleToWString(-1e20)), u"-1e+20");
    // The smallest value has no positive counterpart in 64 bits, so a conversion that simply
    // negated it would overflow.
    EXPECT_EQ(Units(StrProc::Int64ToWString(INT64_MIN)), u"-9223372036854775808");
    EXPECT_EQ(Units(StrProc::Int64ToWString(0)), u"0");
}

} // namespace
