/*
 * Pins down the capacities, buffer moves, reports and results of nstl::string and nstl::wstring,
 * since callers can observe all of them. Construction and concatenation allocate exactly the text.
 * Single characters and ranges double a full buffer as often as needed, while a block of copies
 * grows it once, by the larger of length and count. Bad positions are not thrown but reported, so
 * those tests create a ReportCapture before the call and read its entries afterwards. Several
 * tests pass a string its own characters, which must be read correctly although the buffer moves
 * or is overwritten.
 */
#include "nstl/String.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <string>

namespace {

using nstl::string;
using nstl::wstring;
using testing_support::ReportCapture;

// ---- growth rules ----

TEST(StringGrowth, DefaultStringHoldsSevenCharacters) {
    const wstring w;
    EXPECT_EQ(w.size(), 0u);
    // Strings built from text start with an exact capacity instead, so the same appends reallocate
    // at different points for the two kinds.
    EXPECT_EQ(w.capacity(), 7u);
    EXPECT_EQ(w.c_str()[0], u'\0');
    const string s;
    EXPECT_EQ(s.capacity(), 7u);
}

TEST(StringGrowth, ConstructionAllocatesExactlyTheText) {
    const char16_t text[] = u"hello";
    const wstring fromText(text);
    const wstring fromCount(text, 3);
    // The end pointer is excluded: characters 1 to 4 are "ello", hence capacity 4.
    const wstring fromRange(text + 1, text + 5);
    const wstring copy(fromText);
    EXPECT_EQ(fromText.capacity(), 5u);
    EXPECT_EQ(fromCount.capacity(), 3u);
    EXPECT_EQ(fromRange.capacity(), 4u);
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(copy, fromText);
    EXPECT_NE(copy.c_str(), fromText.c_str()) << "copies are deep";
}

// Capacity after each single-character append, starting from a given text.
struct AppendGrowthCase {
    const char* start;
    // Must not exceed the length of capacities, because the loop indexes that vector once per
    // append.
    int appends;
    std::vector<size_t> capacities; // capacity after append 1, 2, ...
};

class StringAppendGrowth : public testing::TestWithParam<AppendGrowthCase> {};

TEST_P(StringAppendGrowth, CapacityDoublesWhenFull) {
    const auto& c = GetParam();
    string s(c.start);
    for (int i = 0; i < c.appends; ++i) {
        s.push_back('x');
        EXPECT_EQ(s.capacity(), c.capacities[i]) << "after append " << i + 1;
        // After the first append to the empty text, size and capacity are both 1 and the
        // terminator sits at index 1, so the buffer holds one unit more than capacity() says.
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
    EXPECT_EQ(s.size(), std::strlen(c.start) + c.appends);
}

INSTANTIATE_TEST_SUITE_P(Table, StringAppendGrowth,
                         testing::Values(
                             // Empty text: capacity 0 becomes 1, then doubles.
                             AppendGrowthCase{"", 5, {1, 2, 4, 4, 8}},
                             // Five characters: full, the sixth doubles to 10.
                             AppendGrowthCase{"abcde", 6, {10, 10, 10, 10, 10, 20}}));

TEST(StringGrowth, DefaultWideStringReallocatesOnceForEightAppends) {
    wstring w;
    const char16_t* first = w.c_str();
    int moves = 0;
    for (int i = 0; i < 8; ++i) {
        const char16_t* before = w.c_str();
        w.push_back(u'a' + i);
        // Adds 1 when the append changed the buffer's address. Seven characters fit the initial
        // capacity, and the eighth finds it full and doubles it to 14, so one move is expected.
        moves += before != w.c_str();
    }
    EXPECT_EQ(moves, 1);
    EXPECT_NE(w.c_str(), first);
    EXPECT_EQ(w.capacity(), 14u);
    EXPECT_EQ(w, u"abcdefgh");
}

TEST(StringGrowth, AppendRangeFollowsTheSameRule) {
    string s("abc");
    // The range counts as five single appends. Growing once for the whole block would give 3 +
    // max(3, 5) = 8 instead of 12.
    s.append("defgh");
    // Full at 3 -> 6, full at 6 -> 12.
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(s, "abcdefgh");
}

TEST(StringGrowth, AppendCopiesGrowsByLengthOrCount) {
    struct Case {
        const char* start;
        size_t count;
        size_t capacity;
    } const cases[] = {
        {"abcd", 2, 8},   // 4 + max(4, 2)
        {"abcd", 10, 14}, // 4 + max(4, 10)
        {"", 3, 3},
    };
    for (const auto& c : cases) {
        string s(c.start);
        // Unlike a range, the copies are one request and grow the buffer once. For the empty start
        // that is 0 + max(0, 3) = 3, not the 4 that doubling from 1 would reach.
        s.append(c.count, '#');
        EXPECT_EQ(s.capacity(), c.capacity) << c.start << " + " << c.count;
        EXPECT_EQ(s.size(), std::strlen(c.start) + c.count);
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
    string roomy;
    roomy.append(3, 'z');
    EXPECT_EQ(roomy.capacity(), 7u) << "no growth while the buffer has room";
}

TEST(StringGrowth, ReserveAlwaysReallocates) {
    string s("abcdef");
    const char* before = s.c_str();
    // The request is below the length of 6, so the capacity stays 6, yet the text still moves.
    // Pointers taken from c_str() or begin() therefore do not survive a Reserve, even one that
    // gains nothing.
    s.Reserve(2);
    EXPECT_EQ(s.capacity(), 6u) << "never below the length";
    EXPECT_NE(s.c_str(), before);
    s.Reserve(20);
    EXPECT_EQ(s.capacity(), 20u);
    EXPECT_EQ(s, "abcdef");
}

TEST(StringGrowth, ALengthPastWhatMemoryHoldsFailsAsExhaustedMemoryDoesAndKeepsTheText) {
    // Out of the compiler's sight: with the size known it would warn of the writes that never happen.
    volatile std::size_t hidden = ~std::size_t{0};
    const std::size_t huge = hidden;
    string s("abc");
    // The three calls run on the same string, so the comparison after them shows that none of the
    // failures changed the text.
    EXPECT_THROW(s.Reserve(huge), std::bad_alloc);
    EXPECT_THROW(s.resize(huge), std::bad_alloc);
    // 3 + (huge - 1) wraps around to 1 in size_t, so a plain sum of the lengths would look like a
    // tiny request instead of an impossible one.
    EXPECT_THROW(s.append(huge - 1, 'x'), std::bad_alloc);
    EXPECT_EQ(s, "abc");
    // Two bytes a character: the byte count would wrap at half the range.
    wstring w(u"ab");
    // With a 64-bit size_t, huge / 2 units and one for the terminator are 2^63 units, and at two
    // bytes each the size wraps to 0. The insert below names a length far beyond its one-character
    // source, so it has to fail before reading from it.
    EXPECT_THROW(w.Reserve(huge / 2), std::bad_alloc);
    EXPECT_THROW(w.insert(1, u"x", huge / 2), std::bad_alloc);
    EXPECT_EQ(w, u"ab");
}

TEST(StringGrowth, ConcatenationAllocatesTheSum) {
    const wstring a(u"abc");
    const wstring b(u"de");
    struct Case {
        wstring result;
        const char16_t* text;
    } const cases[] = {{a + b, u"abcde"}, {u"xy" + a, u"xyabc"}, {a + u"z", u"abcz"}, {a + u'!', u"abc!"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.text);
        // An exact fit means that the next append to a sum has to reallocate.
        EXPECT_EQ(c.result.capacity(), c.result.size());
    }
}

TEST(StringAssign, ShorterRangeKeepsTheBuffer) {
    string s("0123456789");
    const char* buffer = s.c_str();
    const char src[] = "abc";
    s.assign(src, src + 3);
    // Compares addresses, not text. Three characters fit the capacity of 10, so the buffer and its
    // capacity stay and pointers into it remain usable, with a new terminator at index 3.
    EXPECT_EQ(s.c_str(), buffer);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s.capacity(), 10u);
    EXPECT_EQ(s.c_str()[3], '\0');
    EXPECT_EQ(s, "abc");
}

TEST(StringAssign, LongerRangeGrowsByTheAppendRule) {
    string s("abc");
    // Eight characters do not fit in 3, so the capacity doubles to 6 and then to 12. The temporary
    // was built with capacity 8, so the result also shows that its buffer is not taken over.
    s = string("abcdefgh");
    EXPECT_EQ(s, "abcdefgh");
    EXPECT_EQ(s.capacity(), 12u);
}

TEST(StringAssign, FromItsOwnCharacters) {
    string s("hello world");
    // Source and target overlap: the last five characters move to the front of the same buffer.
    s.assign(s.begin() + 6, s.end());
    EXPECT_EQ(s, "world");
    string t("ab");
    // The string is full at two characters, so it must grow while the source range still points
    // into the old buffer. That buffer has to stay readable until the copy is done. The length
    // goes from 2 to 4 and then to 8.
    t.append(t.begin(), t.end());
    t.append(t.begin(), t.end());
    EXPECT_EQ(t, "abababab");
    // Through a reference, as self-assignment happens in real code.
    const string& same = t;
    t = same;
    EXPECT_EQ(t, "abababab");
}

TEST(StringAssign, LowerCasedCopy) {
    string s("xyzxyzxyz");
    const char src[] = "MiXeD 12!";
    // Five lower-cased characters replace nine old ones, so nothing of the longer text may remain.
    // In the second call the blank, the digits and the exclamation mark pass unchanged.
    s.AssignLower(src, src + 5);
    EXPECT_EQ(s, "mixed");
    s.AssignLower(src, src + 9);
    EXPECT_EQ(s, "mixed 12!");
}

// ---- positions, reports ----

TEST(StringBounds, SubstrClipsAndReportsPastTheEnd) {
    ReportCapture reports;
    const wstring w(u"abcdef");
    EXPECT_EQ(w.Substr(2, 3), u"cde");
    EXPECT_EQ(w.Substr(4, 100), u"ef");
    // Position 6 equals the length and is still allowed, giving an empty result without a report,
    // while 7 below gives an empty result and one report. A count that is too large is clipped
    // silently: 100 at position 4 leaves two characters.
    EXPECT_EQ(w.Substr(6, 5), u"");
    EXPECT_TRUE(reports.entries().empty());
    EXPECT_EQ(w.Substr(7, 1), u"");
    const auto entries = reports.entries();
    ASSERT_EQ(entries.size(), 1u);
    // Source and line are expected as fixed values. The name is not that of the header included
    // above, so edits that move code there must not change what is reported.
    EXPECT_EQ(entries[0].source, "nstl/nstring.h");
    EXPECT_EQ(entries[0].line, 954u);
    EXPECT_EQ(entries[0].text, "Getting out of bounds");
}

// Indexing is stricter than the other operations: on three characters index 3 already reports,
// while Erase, Substr and Compare accept a position equal to the length and report from 4 on.
TEST(StringBounds, EachCheckedOperationReportsWithItsLine) {
    struct Case {
        const char* name;
        void (*run)(wstring&);
        unsigned line;
    } const cases[] = {
        {"index", [](wstring& w) { EXPECT_EQ(w[3], u'\0'); }, 377},
        {"negative index", [](wstring& w) { w[-1] = u'q'; }, 377},
        {"const index", [](wstring& w) { EXPECT_EQ(static_cast<const wstring&>(w)[9], u'\0'); }, 372},
        {"erase", [](wstring& w) { w.Erase(4, 1); }, 705},
        {"substr", [](wstring& w) { (void)w.Substr(5); }, 954},
        {"compare string", [](wstring& w) { (void)w.Compare(4, 1, wstring(u"a")); }, 966},
        {"compare text", [](wstring& w) { (void)w.Compare(4, 1, u"a"); }, 987},
    };
    for (const auto& c : cases) {
        // A fresh capture and string for each case, so that the single expected entry can only
        // come from the operation under test.
        ReportCapture reports;
        wstring w(u"abc");
        c.run(w);
        const auto entries = reports.entries();
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].line, c.line) << c.name;
        EXPECT_EQ(entries[0].text, "Getting out of bounds") << c.name;
        // The negative index case assigns through the returned reference, so that reference must
        // lead to a character outside the text.
        EXPECT_EQ(w, u"abc") << c.name << ": nothing outside the text is touched";
    }
}

TEST(StringBounds, InRangePositionsDoNotReport) {
    ReportCapture reports;
    wstring w(u"abc");
    w[2] = u'z';
    EXPECT_EQ(w[0], u'a');
    // Position 3 is the end of the text: nothing is removed, and nothing is reported.
    w.Erase(3, 1);
    (void)w.Compare(3, 1, u"");
    EXPECT_EQ(w, u"abz");
    EXPECT_TRUE(reports.entries().empty());
}

TEST(StringEdit, EraseRemovesAndMovesTheTail) {
    struct Case {
        size_t pos, count;
        const char* result;
    } const cases[] = {{0, 2, "cdef"}, {2, 2, "abef"}, {4, 100, "abcd"}, {6, 1, "abcdef"}, {1, 0, "abcdef"}};
    // {4, 100} is clipped to the two characters left, {6, 1} starts at the end and removes
    // nothing, and {1, 0} has nothing to remove.
    for (const auto& c : cases) {
        string s("abcdef");
        s.Erase(c.pos, c.count);
        EXPECT_EQ(s, c.result) << c.pos << "," << c.count;
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
}

TEST(StringEdit, InsertAndResize) {
    string s("held");
    s.insert(2, "llo wor");
    EXPECT_EQ(s, "hello world");
    // A position past the end is taken as the end, so 100 appends to the eleven characters.
    s.insert(100, "!");
    EXPECT_EQ(s, "hello world!");
    // The source is the string being changed, so its twelve characters must be read as they were
    // before the insertion.
    s.insert(0, s);
    EXPECT_EQ(s, "hello world!hello world!");
    s.resize(5);
    EXPECT_EQ(s, "hello");
    s.resize(7, '.');
    EXPECT_EQ(s, "hello..");
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.c_str()[0], '\0');
}

// ---- search and comparison ----

TEST(StringSearch, FindText) {
    const wstring w(u"abcabc");
    struct Case {
        const char16_t* text;
        size_t pos;
        int result;
    } const cases[] = {
        {u"bc", 0, 1},  {u"bc", 2, 4},       {u"bc", 5, -1}, // 5 + 2 > 6: not searched
        {u"abc", 3, 3}, {u"abc", 4, -1},                     // 4 + 3 > 6
        {u"x", 0, -1},  {u"abcabcd", 0, -1},
    };
    // Results are counted from the start of the string, not from pos: "bc" searched from 2 is
    // found at 4. A miss is -1, which is why the result is a signed int.
    for (const auto& c : cases)
        EXPECT_EQ(w.Find(c.text, c.pos), c.result) << c.pos;
    EXPECT_EQ(w.Find(wstring(u"ca")), 2);
    EXPECT_EQ(w.Find(u'c', 3), 5);
    EXPECT_EQ(w.FindLast(u'a'), 3);
}

TEST(StringSearch, FindFirstOf) {
    const wstring w(u"path/to\\file");
    const char16_t seps[] = u"/\\";
    struct Case {
        size_t pos;
        int result;
    } const cases[] = {{0, 4}, {4, 4}, {5, 7}, {8, -1}, {12, -1}, {40, -1}};
    // The start position itself is examined, so 4 finds the slash at 4. The text has twelve
    // characters, and starting at 12 or at 40 is simply a miss.
    for (const auto& c : cases)
        EXPECT_EQ(w.FindFirstOf(seps, 2, c.pos), c.result) << c.pos;
    EXPECT_EQ(w.FindFirstOf(seps, 1, 5), -1) << "only the first n characters of the set count";
}

TEST(StringSearch, RangeInRange) {
    const char hay[] = "launcher.cfg";
    const char* end = hay + 12;
    const char cfg[] = ".cfg";
    const char xml[] = ".xml";
    EXPECT_EQ(nstl::Search(hay, end, cfg, cfg + 4), hay + 8);
    EXPECT_EQ(nstl::Search(hay, end, xml, xml + 4), end);
    // A miss returns the end of the range that was searched, here hay + 2 and not the end of the
    // whole text. Two characters cannot hold the four of the pattern.
    EXPECT_EQ(nstl::Search(hay, hay + 2, cfg, cfg + 4), hay + 2);
}

TEST(StringCompare, ClippedCountAndLengthRule) {
    const wstring w(u"abcdef");
    struct Case {
        size_t pos, count;
        const char16_t* other;
        int sign;
    } const cases[] = {
        {0, 3, u"abc", 0},     {0, 3, u"abd", -1}, {0, 3, u"abb", 1}, {0, 2, u"abc", -1}, // count < other
        {0, 4, u"abc", 1},                                                                // count > other
        {3, 100, u"def", 0},                                                              // clipped to 3
        {3, 100, u"defg", -1}, {6, 1, u"", 0},
    };
    for (const auto& c : cases) {
        // Reduces the result to -1, 0 or 1, because the table fixes only its sign and not its
        // size.
        const auto sign = [](int r) { return (r > 0) - (r < 0); };
        EXPECT_EQ(sign(w.Compare(c.pos, c.count, c.other)), c.sign) << c.pos << "," << c.count;
        EXPECT_EQ(sign(w.Compare(c.pos, c.count, wstring(c.other))), c.sign) << c.pos << "," << c.count;
    }
    // Units compare unsigned, as 16-bit wcsncmp does.
    EXPECT_GT(wstring(u"\xFFFF").Compare(0, 1, u"a"), 0);
}

TEST(StringCompare, EqualAndNotEqual) {
    const wstring w(u"abc");
    // The whole length counts, so a longer text and a shorter one both differ even where their
    // common part matches.
    EXPECT_EQ(w.NotEqual(u"abcd"), 1);
    EXPECT_EQ(w.NotEqual(u"abc"), 0);
    EXPECT_EQ(w.NotEqual(u"ab"), 1);
    EXPECT_EQ(w.NotEqual(u"abd"), 1);
    const string s("abc");
    EXPECT_TRUE(s.Equal("abc"));
    EXPECT_FALSE(s.Equal("abcd"));
    EXPECT_EQ(s.NotEqual("abc"), 0);
    EXPECT_TRUE(string().Equal(""));
    EXPECT_LT(string("abc"), string("abd"));
    EXPECT_LT(string("ab"), string("abc"));
}

TEST(StringOutput, WideTextIsWrittenAsUtf8) {
    std::ostringstream out;
    // The last character is stored as two 16-bit units, which must be joined before encoding to
    // give four bytes. The others take one, two and three bytes.
    out << wstring(u"a\u00e9\u20ac\U0001F600") << '|' << string("x");
    EXPECT_EQ(out.str(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|x");
}

} // namespace
