/*
 * Checks the string helpers mostly through tables of inputs with their exact results, including
 * empty, damaged and overlong ones. The strict conversions between UTF-8 and UTF-16 stop at the
 * first ill-formed piece and return false; the Ansi conversions put U+FFFD in its place and go on.
 * Loops over all code points or byte values back up the tables for encoding, URL escaping and hex.
 * Small helpers carry text between the standard strings and the nstl ones by pointer and length,
 * so NULs inside it survive. The locale tests change an environment variable of the whole process
 * and put it back at the end.
 */
#include "basic/StrProc.h"

#include "basic/StrConvert.h"
#include "support/ReportCapture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Bytes(const nstl::string& s) {
    return std::string(s.data(), s.size());
}
std::u16string Units(const nstl::wstring& s) {
    return std::u16string(s.data(), s.size());
}
// Despite its name no conversion takes place: the narrow text is only moved into the nstl type.
// Wide below does the same for UTF-16.
nstl::string Narrow(const std::string& s) {
    return nstl::string(s.data(), s.size());
}
nstl::wstring Wide(const std::u16string& s) {
    return nstl::wstring(s.data(), s.size());
}

// Brings narrow and wide results into one form, so that a single list of expected pieces serves
// both. Wide pieces become UTF-8 on the way.
template <typename S>
std::vector<std::string> Pieces(const nstl::vector<S>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) {
        // The choice has to be made at compile time because Bytes does not take a wide string, and
        // the branch not taken must not be compiled for it.
        if constexpr (std::is_same_v<S, nstl::string>)
            out.push_back(Bytes(s));
        else
            out.push_back(Bytes(StrProc::ToAnsi(s)));
    }
    return out;
}

// ---- UTF-16 to UTF-8, strict ----

struct WideToUtf8Case {
    const char* name;
    std::u16string in;
    // On failure this is the part before the ill-formed unit, which the output still receives.
    std::string out;
    bool ok;
};

// In "two high surrogates" the second and third unit would form a pair, but the first has no
// partner, so the conversion stops there and keeps only the letter before it. The NUL row states
// its length because a plain literal would end at the NUL. Literals are split before a letter b,
// since a hex escape would take it as one more digit.
const WideToUtf8Case kWideToUtf8[] = {
    {"empty", u"", "", true},
    {"ascii", u"Patches/game.version", "Patches/game.version", true},
    {"two-byte", u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9", true},
    {"three-byte CJK", u"\u65e5\u672c\u8a9e", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
    {"highest BMP", u"\uffff", "\xEF\xBF\xBF", true},
    {"non-BMP pair", u"a\U0001F600b",
     "a\xF0\x9F\x98\x80"
     "b",
     true},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
    {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
    {"high surrogate at the end", u"ab\xD800", "ab", false},
    {"high surrogate then letter", u"ab\xD800x", "ab", false},
    {"two high surrogates", u"\u00e9\xD800\xD800\xDC00", "\xC3\xA9", false},
    {"lone low surrogate", u"\u65e5\xDC00z", "\xE6\x97\xA5", false},
};

TEST(StrProcUtf8, WideToUtf8ConvertsStrictly) {
    for (const auto& c : kWideToUtf8) {
        SCOPED_TRACE(c.name);
        // The old content must be gone afterwards, on failure as well as on success.
        nstl::string out("previous content");
        EXPECT_EQ(StrProc::WideToUtf8(&out, Wide(c.in)), c.ok);
        EXPECT_EQ(Bytes(out), c.out);
    }
}

TEST(StrProcUtf8, WideToUtf8OfLongCjkTextTakesThreeBytesEach) {
    // Longer than any first guess of 2 bytes per unit: the output must grow, not be cut.
    std::u16string in(5000, u'\u4e2d');
    nstl::string out;
    ASSERT_TRUE(StrProc::WideToUtf8(&out, Wide(in)));
    // The exact size is asserted first because the loop below steps through the output three bytes
    // at a time.
    ASSERT_EQ(out.size(), 15000u);
    for (std::size_t i = 0; i < out.size(); i += 3)
        ASSERT_EQ(Bytes(out).substr(i, 3), "\xE4\xB8\xAD");
}

// ---- UTF-8 to UTF-16, strict ----

struct Utf8ToWideCase {
    const char* name;
    std::string in;
    std::u16string out;
    bool ok;
};

// C0 AF spells a slash in two bytes where one is enough, ED A0 80 spells the surrogate D800, and
// F4 90 80 80 would be 0x110000, just past the last code point. All are refused, although their
// bits could be put together to a number.
const Utf8ToWideCase kUtf8ToWide[] = {
    {"empty", "", u"", true},
    {"ascii", "run now", u"run now", true},
    {"mixed widths", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", u"\u00e9\u65e5\U0001F600", true},
    {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"overlong slash", "\xC0\xAF", u"", false},
    {"overlong three-byte", "ab\xE0\x80\xAF", u"ab", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"", false},
    {"encoded surrogate", "x\xED\xA0\x80", u"x", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"", false},
    {"F5 lead", "\xF5\x80\x80\x80", u"", false},
    {"stray continuation", "ok\x80", u"ok", false},
    {"cut off at the end", "a\xE6\x97", u"a", false},
    {"lead then ASCII", "\xC3(", u"", false},
    {"FF byte", "\xFF", u"", false},
};

TEST(StrProcUtf8, Utf8ToWideConvertsStrictly) {
    for (const auto& c : kUtf8ToWide) {
        SCOPED_TRACE(c.name);
        nstl::wstring out(u"previous content");
        EXPECT_EQ(StrProc::Utf8ToWide(&out, Narrow(c.in)), c.ok);
        EXPECT_EQ(Units(out), c.out);
    }
}

TEST(StrProcUtf8, EveryCodePointSurvivesARoundTrip) {
    std::u16string all;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not characters of their own and the strict conversion refuses them, so a
        // single one would end the round trip early.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        char16_t units[2];
        // EncodeUtf16 fills the array and returns how many units it used, one or two. Both
        // arguments are evaluated before append reads the array.
        all.append(units, StrConvert::EncodeUtf16(cp, units));
    }
    nstl::string utf8;
    ASSERT_TRUE(StrProc::WideToUtf8(&utf8, Wide(all)));
    nstl::wstring back;
    ASSERT_TRUE(StrProc::Utf8ToWide(&back, utf8));
    // Compared through == so that a failure does not print more than a million characters.
    EXPECT_TRUE(Units(back) == all);
}

// Every two- and three-byte sequence is accepted exactly when it is the shortest encoding of a
// scalar value, which is what rules out overlong forms and surrogates.
TEST(StrProcUtf8, StrictDecoderAcceptsOnlyShortestFormsOfScalarValues) {
    // The range covers the two-byte leads C0 to DF and the three-byte leads E0 to EF, including C0
    // and C1, which can only begin overlong forms.
    for (unsigned lead = 0xC0; lead <= 0xEF; ++lead) {
        const bool three = lead >= 0xE0;
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            // A two-byte lead needs no third byte, so the loop runs once for it and b2 stays out
            // of the input.
            for (unsigned b2 = 0; b2 < (three ? 256u : 1u); ++b2) {
                const char in[3] = {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2)};
                const std::size_t n = three ? 3 : 2;
                char16_t out[3];
                const auto p = StrConvert::Utf8ToUtf16Strict(in, n, out, 3);
                // Continuation bytes have the form 10xxxxxx; masking with 0xC0 leaves exactly the
                // two leading bits.
                const bool continuations = (b1 & 0xC0) == 0x80 && (!three || (b2 & 0xC0) == 0x80);
                bool expected = false;
                if (continuations) {
                    const char32_t cp = three ? ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)
                                              : ((lead & 0x1F) << 6) | (b1 & 0x3F);
                    char again[4];
                    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
                    // The value is encoded again and its length compared. C3 A9 gives 0xE9, which
                    // needs two bytes, so it is accepted. E0 80 AF gives 0x2F, which needs one
                    // byte instead of three, so it must be refused.
                    expected = !surrogate && StrConvert::EncodeUtf8(cp, again) == n;
                }
                ASSERT_EQ(p.result == StrConvert::Result::Ok, expected)
                    << std::hex << lead << " " << b1 << " " << b2;
                if (!expected) {
                    // Nothing stands before the bad sequence, so nothing may have been written.
                    ASSERT_EQ(p.written, 0u);
                }
            }
        }
    }
}

// ---- code-page conversions: ill-formed pieces become U+FFFD ----

struct AnsiToWideCase {
    const char* name;
    std::string in;
    std::u16string out;
};

// The number of replacements follows how far a sequence was valid. E6 97 is a correct beginning
// that breaks off, so it becomes one U+FFFD. C0 can begin nothing and A0 may not follow ED, so
// there each byte is replaced by itself.
const AnsiToWideCase kAnsiToWide[] = {
    {"valid text",
     "Spiel \xC3\xBC"
     "ber",
     u"Spiel \u00fcber"},
    {"stray byte",
     "a\x80"
     "b",
     u"a\uFFFDb"},
    {"cut-off sequence is one piece", "\xE6\x97z", u"\uFFFDz"},
    {"cut off at the end", "z\xF0\x9F\x98", u"z\uFFFD"},
    {"overlong: each byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"encoded surrogate: each byte", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"non-BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
};

TEST(StrProcAnsi, AnsiToWideReplacesIllFormedPieces) {
    for (const auto& c : kAnsiToWide) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Units(StrProc::ToWide(Narrow(c.in))), c.out);
        // The form with an output parameter must give the same text and replace what was there
        // before.
        nstl::wstring out(u"previous");
        StrProc::AnsiToWide(out, Narrow(c.in));
        EXPECT_EQ(Units(out), c.out);
    }
}

struct WideToAnsiCase {
    const char* name;
    std::u16string in;
    std::string out;
};

// A high surrogate is replaced alone and the unit after it is still converted. Two low surrogates
// in a row are two errors and give two replacements of three bytes each.
const WideToAnsiCase kWideToAnsi[] = {
    {"valid text", u"\u00e9\u65e5\U0001F600", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
    {"lone high surrogate",
     u"a\xD800"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"high surrogate at the end", u"a\xDBFF", "a\xEF\xBF\xBD"},
    {"lone low surrogates", u"\xDC00\xDC00", "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(StrProcAnsi, WideToAnsiReplacesLoneSurrogates) {
    for (const auto& c : kWideToAnsi) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(StrProc::ToAnsi(Wide(c.in))), c.out);
        nstl::string out("previous");
        StrProc::WideToAnsi(out, Wide(c.in));
        EXPECT_EQ(Bytes(out), c.out);
    }
}

TEST(StrProcAnsi, WorstCaseOutputFitsItsBuffer) {
    // Only lone surrogates: 3 bytes for every unit, the largest growth there is.
    const std::u16string in(4097, u'\xDC00');
    EXPECT_EQ(StrProc::ToAnsi(Wide(in)).size(), 3u * 4097);
    // In the other direction a bad byte becomes a single unit, so the number of units equals the
    // number of bytes.
    const std::string bytes(4097, '\xFF');
    EXPECT_EQ(StrProc::ToWide(Narrow(bytes)).size(), 4097u);
}

TEST(StrProcAnsi, Utf8ToAnsiLeavesOutputAloneOnFailure) {
    nstl::string out("kept");
    // Here "ab" is valid and comes before the error, yet nothing of it is written. That differs
    // from Utf8ToWide, which keeps the part it has converted.
    EXPECT_FALSE(StrProc::Utf8ToAnsi(&out, Narrow("ab\xC0\xAF")));
    EXPECT_EQ(Bytes(out), "kept");
    EXPECT_TRUE(StrProc::Utf8ToAnsi(&out, Narrow("\xC3\xA9")));
    EXPECT_EQ(Bytes(out), "\xC3\xA9");
}

TEST(StrProcAnsi, AnsiToUtf8RepairsDamagedText) {
    nstl::string out;
    // Returns true although the input was damaged: this direction repairs it with U+FFFD instead
    // of refusing it.
    EXPECT_TRUE(StrProc::AnsiToUtf8(&out, Narrow("a\xFF")));
    EXPECT_EQ(Bytes(out), "a\xEF\xBF\xBD");
}

TEST(StrProcUtf8, MissingOutputIsReportedWithItsLine) {
    testing_support::ReportCapture reports;
    nstl::string in("x");
    EXPECT_FALSE(StrProc::WideToUtf8(nullptr, nstl::wstring(u"x")));
    EXPECT_FALSE(StrProc::Utf8ToWide(nullptr, in));
    EXPECT_FALSE(StrProc::Utf8ToAnsi(nullptr, in));
    EXPECT_FALSE(StrProc::AnsiToUtf8(nullptr, in));
    const auto entries = reports.entries();
    ASSERT_EQ(entries.size(), 4u);
    // Expected line numbers of the reports, in the order of the four calls above. The text is the
    // same for all, so the number is what identifies the call.
    const unsigned lines[] = {753, 801, 580, 591};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].source, "StrProc");
        EXPECT_EQ(entries[i].line, lines[i]);
        EXPECT_EQ(entries[i].text, "Wrong call");
    }
}

// ---- case and locale ----

TEST(StrProcLocale, UserLocaleChangesOnlyTheCallingThread) {
    // The user's locale comes from the environment; C.UTF-8 has case mappings beyond ASCII, the
    // classic locale has none.
    const char* previous = std::getenv("LC_ALL");
    // Copied because setenv may make the pointer from getenv invalid. Whether the variable existed
    // at all is still known from the pointer being null or not.
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    // Setting the variable has no effect by itself; the mapping appears only once the scope object
    // below exists.
    ASSERT_EQ(StrProc::ToLowerW(u'\u00c4'), u'\u00c4');
    {
        StrProc::ScopedUserLocale user;
        EXPECT_EQ(StrProc::ToLowerW(u'\u00c4'), u'\u00e4');
        EXPECT_EQ(StrProc::ToLowerW(u'\u0416'), u'\u0436');
        char16_t seenElsewhere = 0;
        // The second thread asks while the scope object is still alive on this one. It must see no
        // mapping, which shows that the locale is not set for the whole process.
        std::thread other([&] { seenElsewhere = StrProc::ToLowerW(u'\u00c4'); });
        other.join();
        EXPECT_EQ(seenElsewhere, u'\u00c4');
    }
    // The end of the block has restored the earlier locale of this thread.
    EXPECT_EQ(StrProc::ToLowerW(u'\u00c4'), u'\u00c4');
    EXPECT_EQ(StrProc::ToLower('Q'), 'q');
    // Half of a pair has no lower case and comes back unchanged.
    EXPECT_EQ(StrProc::ToLowerW(u'\xD800'), u'\xD800');
    // An unset variable and an empty one are not the same, so the variable is removed if it was
    // missing before.
    if (previous)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(StrProcLocale, UnknownUserLocaleLeavesTheThreadAsItWas) {
    const char* previous = std::getenv("LC_ALL");
    const std::string saved = previous ? previous : "";
    // No locale has this name, so the scope object finds nothing to switch to. Letters of ASCII
    // must still be lowered inside it, and others stay as they are.
    setenv("LC_ALL", "xx_NOWHERE.nothing", 1);
    {
        StrProc::ScopedUserLocale user;
        EXPECT_EQ(StrProc::ToLowerW(u'\u00c4'), u'\u00c4');
        EXPECT_EQ(StrProc::ToLower('A'), 'a');
    }
    if (previous)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// ---- searching and trimming ----

TEST(StrProcSearch, FindFirstOfChars) {
    // The NUL in the middle makes sure that the length and not a terminator ends the search: the
    // semicolon behind it, at index 3, has to be found.
    const char buffer[] = {'a', 'b', '\0', ';', 'c', '='};
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, ";=", sizeof buffer), buffer + 3);
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, "=", sizeof buffer), buffer + 5);
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, "=", 5), nullptr); // the length bounds the search
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, "xyz", sizeof buffer), nullptr);
    // An empty set and a null one match no character and give null, instead of being treated as an
    // error.
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, "", sizeof buffer), nullptr);
    EXPECT_EQ(StrProc::FindFirstOfChars(buffer, nullptr, sizeof buffer), nullptr);
}

struct FindNotOfCase {
    std::u16string text;
    // One position serves both searches. The first goes forward from it and the last goes backward
    // from it, each including the character at the position itself; -1 means that nothing was
    // found.
    std::size_t pos;
    int first;
    int last;
};

TEST(StrProcSearch, FindFirstAndLastNotOf) {
    // In "  ab  " the letters stand at 2 and 3. From 4 only blanks follow, so the forward search
    // gives -1 while the backward one finds 3. From 1 it is the other way round: 2 forward and -1
    // backward.
    const FindNotOfCase cases[] = {
        {u"  ab  ", 0, 2, -1},
        {u"  ab  ", 2, 2, 2},
        {u"  ab  ", 3, 3, 3},
        {u"  ab  ", 4, -1, 3},
        {u"  ab  ", 6, -1, 3},  // first: pos at the end; last: pos clipped to length -
                                // 1
        {u"  ab  ", 99, -1, 3}, // first: beyond the end
        {u"  ab  ", 1, 2, -1},  // last: only blanks at or before 1
        {u"    ", 0, -1, -1},
        {u"", 0, -1, -1},
        {u"x", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << StrProc::ToAnsi(Wide(c.text)) << "' pos " << c.pos);
        EXPECT_EQ(StrProc::FindFirstNotOf(Wide(c.text), u" ", c.pos), c.first);
        EXPECT_EQ(StrProc::FindLastNotOf(Wide(c.text), u" ", c.pos), c.last);
    }
}

TEST(StrProcSearch, TrimRemovesBlanksTabsAndLineEnds) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u" \tx y\r\n", u"x y"}, {u" \t \t", u""}, {u"", u""},
        {u"plain", u"plain"},    {u"\n\nx", u"x"}, {u"x\v", u"x\v"}, // a vertical tab is kept
    };
    for (const auto& [in, out] : cases) {
        nstl::wstring text = Wide(in);
        StrProc::Trim(text);
        EXPECT_EQ(Units(text), out);
        // The text must still be terminated at its new, shorter length, or code that reads it as a
        // C string would see the trimmed characters.
        EXPECT_EQ(text.c_str()[text.size()], u'\0');
    }
    nstl::wstring text(u"value;;;");
    StrProc::TrimRight(text, u";");
    EXPECT_EQ(Units(text), u"value");
    text = u";;";
    // A text made only of characters to be trimmed ends up empty; the search for something to keep
    // finds nothing in this case.
    StrProc::TrimRight(text, u";");
    EXPECT_TRUE(text.empty());
}

// ---- splitting and replacing ----

struct SplitCase {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
};

TEST(StrProcSplit, SplitKeepsEmptyPieces) {
    // With n separators there are n + 1 pieces, so "a;b;" gives three and an empty text gives one
    // empty piece. Matching goes from left to right: "x:::y" is split at the first two colons and
    // the third stays with the y. An empty separator leaves the text whole.
    const SplitCase cases[] = {
        {"a;b;", ";", {"a", "b", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"no separator", ";", {"no separator"}},
        {"a::b:c", "::", {"a", "b:c"}},
        {"x:::y", "::", {"x", ":y"}},
        {"a;b", "", {"a;b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + c.separator);
        nstl::vector<nstl::string> out;
        // An entry is put in beforehand to show that the pieces are added behind existing ones and
        // the vector is not cleared.
        out.push_back(nstl::string("kept"));
        StrProc::Split(Narrow(c.text), Narrow(c.separator), out);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(Pieces(out), expected);

        nstl::vector<nstl::wstring> wide;
        StrProc::SplitW(StrProc::ToWide(Narrow(c.text)), StrProc::ToWide(Narrow(c.separator)), wide);
        EXPECT_EQ(Pieces(wide), c.pieces);
    }
}

TEST(StrProcSplit, SplitQuotedKeepsQuotedSeparators) {
    // Unlike Split, a run of separators leaves no empty pieces, so blanks alone give none at all.
    // The quotes stay part of the piece and may open in the middle of it, as in x"a b"y. One that
    // is never closed reaches to the end of the text.
    const std::pair<std::u16string, std::vector<std::string>> cases[] = {
        {u"run \"C:/Program Files/game\" now", {"run", "\"C:/Program Files/game\"", "now"}},
        {u"a  b", {"a", "b"}},
        {u"  lead and trail  ", {"lead", "and", "trail"}},
        {u"x\"a b\"y z", {"x\"a b\"y", "z"}},
        {u"\"unclosed a b", {"\"unclosed a b"}},
        {u"a\tb c", {"a", "b", "c"}},
        {u"", {}},
        {u"   ", {}},
    };
    for (const auto& [text, pieces] : cases) {
        nstl::vector<nstl::wstring> out;
        // The second argument is a set of characters and not a separator string: either a blank or
        // a tab splits.
        StrProc::SplitQuoted(Wide(text), u" \t", out);
        EXPECT_EQ(Pieces(out), pieces) << StrProc::ToAnsi(Wide(text));
    }
}

TEST(StrProcReplace, ReplaceAll) {
    // Matches are taken from the left and do not overlap: in "aaa" the first two letters become b
    // and the last one remains, giving "ba". An empty search text changes nothing, where a naive
    // loop would match forever at the same place.
    const struct {
        std::string text, what, by, out;
    } cases[] = {
        {"a/b/c", "/", "\\", "a\\b\\c"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},
        {"abc", "abc", "", ""},
        {"x", "x", "xx", "xx"}, // the replacement is not searched again
        {"", "a", "b", ""},
        {"abc", "", "z", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + c.what + " " + c.by);
        EXPECT_EQ(Bytes(StrProc::ReplaceAll(Narrow(c.text), Narrow(c.what), Narrow(c.by))), c.out);
        EXPECT_EQ(StrProc::ReplaceAllW(StrProc::ToWide(Narrow(c.text)), StrProc::ToWide(Narrow(c.what)),
                                       StrProc::ToWide(Narrow(c.by))),
                  StrProc::ToWide(Narrow(c.out)));
    }
}

// ---- URL escaping ----

TEST(StrProcUrl, EscapesTheEscapeSetControlsAndHighBytes) {
    // Letters, digits and the signs - _ . ~ pass, the rest of these become a percent sign and two
    // lower-case hex digits. Bytes are escaped one by one without regard to encoding, so a lone E9
    // is simply %e9. The row with the NUL gives its length for that reason.
    const std::pair<std::string, std::string> cases[] = {
        {"x=1", "x%3d1"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"a&b", "a%26b"},
        {"\xE9", "%e9"},
        {"az-AZ_09.~", "az-AZ_09.~"},
        {"C:\\Games/Talvor", "C%3a%5cGames%2fTalvor"},
        {"*^'<>[]+?", "%2a%5e%27%3c%3e%5b%5d%2b%3f"},
        {std::string("\0\t\x1f", 3), "%00%09%1f"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Bytes(StrProc::UrlEscape(Narrow(in))), out) << in;
}

TEST(StrProcUrl, EveryByteEscapesToSomethingThatDecodesBack) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // The form with two pointers is used here; the first byte is a NUL and must be escaped, not
    // taken as the end.
    const std::string escaped = Bytes(StrProc::UrlEscape(all.data(), all.data() + all.size()));
    std::string decoded;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        ASSERT_TRUE(c > 0x20 && static_cast<unsigned char>(c) < 0x80) << i;
        if (c == '%') {
            // Two digits must still follow. The check comes before substr, which would silently
            // return fewer.
            ASSERT_LE(i + 2, escaped.size() - 1);
            const std::string hex = escaped.substr(i + 1, 2);
            ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
            decoded.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
            // Skips the two digits; the loop itself moves past the percent sign.
            i += 2;
        } else {
            // An unescaped character may not be one of those that have to be escaped. The percent
            // sign is missing from this list because it always leads into the branch above.
            ASSERT_EQ(std::string("*\\/:^'<>[]+&?=").find(c), std::string::npos) << c;
            decoded.push_back(c);
        }
    }
    EXPECT_EQ(decoded, all);
}

// ---- hex ----

TEST(StrProcHex, BytesToHexWritesOnlyWholeBytesThatFit) {
    const unsigned char bytes[] = {0x00, 0x1f, 0xa0, 0xff};
    const struct {
        // Four bytes need eight digits. With room for seven, three pairs are written and the
        // seventh place stays free, since half a byte is of no use; with room for one nothing is
        // written.
        std::size_t bufferSize;
        std::string written;
        bool complete;
    } cases[] = {
        {8, "001fa0ff", true}, {9, "001fa0ff", true}, {7, "001fa0", false}, {1, "", false}, {0, "", false},
    };
    for (const auto& c : cases) {
        char buffer[12];
        // The filling shows which places were touched. Even in the row with room for nine it must
        // remain after the digits, so no terminating NUL is written.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(StrProc::BytesToHex(bytes, sizeof bytes, buffer, c.bufferSize), c.complete);
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        EXPECT_EQ(std::string(buffer + c.written.size(), sizeof buffer - c.written.size()),
                  std::string(sizeof buffer - c.written.size(), '#'))
            << "written past the digits, size " << c.bufferSize;
    }
    // With no bytes to write the call succeeds without any buffer.
    EXPECT_TRUE(StrProc::BytesToHex(bytes, 0, nullptr, 0));
}

TEST(StrProcHex, HexToBytesStopsAtBadDigitsOddEndsAndFullBuffers) {
    // Decoding keeps the whole bytes read before the trouble and returns false. A full buffer is
    // only a failure if digits are left over: "0102" fits into two bytes, while "01020304" does
    // not.
    const struct {
        const char* hex;
        std::size_t bufferSize;
        std::vector<unsigned char> bytes;
        bool complete;
    } cases[] = {
        {"001fA0Ff", 8, {0x00, 0x1f, 0xa0, 0xff}, true},
        {"", 8, {}, true},
        {"abc", 8, {0xab}, false},   // a lone last digit
        {"ab zz", 8, {0xab}, false}, // not a digit
        {"0g", 8, {}, false},
        {"01020304", 2, {0x01, 0x02}, false}, // the buffer is full
        {"0102", 2, {0x01, 0x02}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        unsigned char buffer[10];
        std::memset(buffer, 0xEE, sizeof buffer);
        // Starts at a value no row expects, so a count that is not written on failure would be
        // noticed.
        std::size_t count = 99;
        EXPECT_EQ(StrProc::HexToBytes(c.hex, buffer, c.bufferSize, &count), c.complete);
        // Asserted because the count is the range of the copy on the next line.
        ASSERT_EQ(count, c.bytes.size());
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + count), c.bytes);
        for (std::size_t i = count; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 0xEE) << "byte " << i << " touched";
    }
}

TEST(StrProcHex, HexRoundTrip) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<unsigned char>(255 - i);
    // Two digits for each of the 256 bytes and one place for the NUL. It is added by hand below
    // because BytesToHex writes none and HexToBytes reads up to it.
    char text[513];
    ASSERT_TRUE(StrProc::BytesToHex(bytes, sizeof bytes, text, 512));
    text[512] = 0;
    unsigned char back[256];
    std::size_t count = 0;
    ASSERT_TRUE(StrProc::HexToBytes(text, back, sizeof back, &count));
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(std::memcmp(bytes, back, sizeof bytes), 0);
}

TEST(StrProcHex, IsHexNumber) {
    // One sign is allowed, then a lower-case 0x and at least one digit, with nothing before or
    // after. The capital X is refused here although StrToInt accepts it.
    const std::pair<const char*, bool> cases[] = {
        {"0x1F", true},  {"-0xa", true},  {"+0x0", true},  {"0xdeadBEEF", true},
        {"0X1F", false}, {"0x", false},   {"0x1G", false}, {"1F", false},
        {"", false},     {" 0x1", false}, {"0x1 ", false}, {"--0x1", false},
    };
    for (const auto& [text, hex] : cases)
        EXPECT_EQ(StrProc::IsHexNumber(text), hex) << text;
    // The text is six characters long with a NUL after 0x1. It must be judged by its full length,
    // not by the part a C function would see.
    EXPECT_FALSE(StrProc::IsHexNumber(nstl::string("0x1\0zz", 6)));
    EXPECT_FALSE(StrProc::IsHexNumber(static_cast<const char*>(nullptr)));
}

// ---- numbers ----

struct IntCase {
    const char* name;
    // The parsers return different types, so each is wrapped into a function of this one shape to
    // fit into a single table.
    long long (*parse)(const char*, bool*);
    const char* text;
    long long value;
    // True as soon as one digit was read, even if other text follows it. It does not say that the
    // whole text was a number, nor that the value was in range.
    bool ok;
};

// Widening keeps the sign of the parser's own type: an int stays negative, and an unsigned
// FFFFFFFF arrives as 4294967295 and not as -1.
long long ViaInt(const char* t, bool* ok) {
    return StrProc::StrToInt(t, ok);
}
long long ViaIntDec(const char* t, bool* ok) {
    return StrProc::StrToIntDec(t, ok);
}
long long ViaHex(const char* t, bool* ok) {
    return StrProc::StrToHex(t, ok);
}
long long ViaInt64(const char* t, bool* ok) {
    return StrProc::StrToInt64(t, ok);
}
long long ViaUInt(const char* t, bool* ok) {
    return StrProc::StrToUInt(t, ok);
}

// StrToInt takes its base from the prefix, so "010" is 8 and "08" is a valid 0 that stops before
// the 8; StrToIntDec reads "010" as 10. Values out of range stop at the limit of the type. A minus
// before an unsigned number wraps round instead: "-5" becomes 4294967296 - 5 = 4294967291.
const IntCase kIntegers[] = {
    {"StrToInt", ViaInt, "010", 8, true},
    {"StrToInt", ViaInt, "0x1f", 31, true},
    {"StrToInt", ViaInt, "-0X10", -16, true},
    {"StrToInt", ViaInt, "  42abc", 42, true},
    {"StrToInt", ViaInt, "08", 0, true}, // octal stops at the 8
    {"StrToInt", ViaInt, "abc", 0, false},
    {"StrToInt", ViaInt, "", 0, false},
    {"StrToInt", ViaInt, "-", 0, false},
    {"StrToInt", ViaInt, "99999999999", INT_MAX, true},
    {"StrToInt", ViaInt, "-99999999999", INT_MIN, true},
    {"StrToIntDec", ViaIntDec, "010", 10, true},
    {"StrToIntDec", ViaIntDec, "0x10", 0, true},
    {"StrToIntDec", ViaIntDec, "-2147483648", INT_MIN, true},
    {"StrToIntDec", ViaIntDec, "+ 5", 0, false},
    {"StrToHex", ViaHex, "ff", 255, true},
    {"StrToHex", ViaHex, "0xFF", 255, true},
    {"StrToHex", ViaHex, "FFFFFFFF", 0xFFFFFFFFll, true},
    {"StrToHex", ViaHex, "1FFFFFFFF", 0xFFFFFFFFll, true},
    {"StrToHex", ViaHex, "xyz", 0, false},
    {"StrToHex", ViaHex, "-1", 0xFFFFFFFFll, true},
    {"StrToInt64", ViaInt64, "9223372036854775807", LLONG_MAX, true},
    {"StrToInt64", ViaInt64, "-9223372036854775808", LLONG_MIN, true},
    {"StrToInt64", ViaInt64, "99999999999999999999", LLONG_MAX, true},
    {"StrToInt64", ViaInt64, "4294967296", 4294967296ll, true},
    {"StrToUInt", ViaUInt, "4294967295", 4294967295ll, true},
    {"StrToUInt", ViaUInt, "4294967296", 4294967295ll, true},
    {"StrToUInt", ViaUInt, "-1", 4294967295ll, true},
    {"StrToUInt", ViaUInt, "-5", 4294967291ll, true},
    {"StrToUInt", ViaUInt, "--5", 0, false},
    {"StrToUInt", ViaUInt, "- 5", 0, false},
    {"StrToUInt", ViaUInt, " \t7", 7, true},
    {"StrToUInt", ViaUInt, "x", 0, false},
};

TEST(StrProcNumbers, IntegersParseLikeScanfWithSaturation) {
    for (const auto& c : kIntegers) {
        SCOPED_TRACE(std::string(c.name) + "(\"" + c.text + "\")");
        // Starts as the opposite of the expected flag, so a parser that forgets to set it fails
        // the check.
        bool ok = !c.ok;
        EXPECT_EQ(c.parse(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        // The flag is optional; without it the value must be the same.
        EXPECT_EQ(c.parse(c.text, nullptr), c.value);
    }
    bool ok = true;
    // Null is treated like a text without digits. The cast selects the form that takes a C string.
    EXPECT_EQ(StrProc::StrToInt(static_cast<const char*>(nullptr), &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(StrProcNumbers, FloatingPoint) {
    // Reading stops at the first character that does not fit: " -2.25e2x" gives -225 and "1,5"
    // gives 1, because a comma is not a decimal point. A lone point has no digit and fails.
    const struct {
        const char* text;
        double value;
        bool ok;
    } cases[] = {
        {"0.5", 0.5, true}, {" -2.25e2x", -225.0, true}, {"3", 3.0, true}, {".", 0.0, false},
        {"", 0.0, false},   {"1,5", 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(StrProc::StrToDouble(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        // The values in the table can be held exactly in a float, so the comparison needs no
        // tolerance.
        EXPECT_EQ(StrProc::StrToFloat(c.text, &ok), static_cast<float>(c.value));
        EXPECT_EQ(ok, c.ok);
        ok = !c.ok;
        EXPECT_EQ(StrProc::ParseDouble(StrProc::ToWide(nstl::string(c.text)), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(StrProcNumbers, CommandTextsReadAsBooleansByOneRule) {
    // The words count without regard to case but must match as a whole, so "tru", "truee" and a
    // leading blank fail. Other texts are read as numbers, where anything but zero is true,
    // hexadecimal included. A text that is neither gives false with the flag cleared, so the
    // result alone does not tell an error from "off".
    const struct {
        const char* text;
        bool value;
        bool ok;
    } cases[] = {
        {"true", true, true},   {"TRUE", true, true},    {"On", true, true},       {"eNaBlE", true, true},
        {"false", false, true}, {"OFF", false, true},    {"Disable", false, true}, {"1", true, true},
        {"2", true, true},      {"-1", true, true},      {"0", false, true},       {"0x10", true, true},
        {"0x0", false, true},   {"Yes", false, false},   {"", false, false},       {"truee", false, false},
        {"tru", false, false},  {" true", false, false}, {"no", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(StrProc::StrToBool(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(StrProc::StrToBool(nstl::string(c.text)), c.value);
    }
}

// ---- byte order mark and C library helpers ----

TEST(StrProcBom, DetectAndStrip) {
    EXPECT_EQ(Bytes(StrProc::Utf8Bom()), "\xEF\xBB\xBF");
    // Only the complete three bytes at the very start count as a mark. Two of them, or all three
    // later in the text, are ordinary content and stay.
    const struct {
        std::string text;
        bool bom;
        std::string stripped;
    } cases[] = {
        {"\xEF\xBB\xBFname = \"x\"", true, "name = \"x\""},
        {"\xEF\xBB\xBF", true, ""},
        {"\xEF\xBB", false, "\xEF\xBB"},
        {"plain", false, "plain"},
        {"x\xEF\xBB\xBF", false, "x\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        nstl::string text = Narrow(c.text);
        // Has to run before the next line, which removes the mark from the same string.
        EXPECT_EQ(StrProc::StartsWithUtf8Bom(text), c.bom);
        EXPECT_EQ(StrProc::StripUtf8Bom(text), c.bom);
        EXPECT_EQ(Bytes(text), c.stripped);
    }
}

TEST(StrProcCLibrary, WideLengthAndComparisonUseSixteenBitUnits) {
    // The emoji is a surrogate pair and counts as 2, so the length is 4. The C library's own wide
    // functions would not do here, as wchar_t is four bytes wide on Linux.
    EXPECT_EQ(StrProc::WStrLen(u"\U0001F600ab"), 4u);
    EXPECT_EQ(StrProc::WStrLen(u""), 0u);
    EXPECT_EQ(StrProc::WStrNCmp(u"abc", u"abd", 2), 0);
    EXPECT_LT(StrProc::WStrNCmp(u"abc", u"abd", 3), 0);
    EXPECT_GT(StrProc::WStrNCmp(u"\xFFFF", u"a", 1), 0); // unsigned units
    EXPECT_EQ(StrProc::WStrNCmp(u"ab", u"ab\0x", 4), 0); // stops at the NUL
    EXPECT_LT(StrProc::WStrNCmp(u"ab", u"abc", 3), 0);
    EXPECT_EQ(StrProc::StrLen("abc"), 3u);
    EXPECT_LT(StrProc::StrNCmp("abc", "abd", 3), 0);
    char buffer[] = "abcdef";
    // Source and target overlap: "abc" moves one place to the right and gives "aabcef". A plain
    // copy from front to back would read bytes it has already overwritten and give "aaaaef".
    StrProc::MemMove(buffer + 1, buffer, 3);
    EXPECT_STREQ(buffer, "aabcef");
}

} // namespace
