/*
 * Tests the path functions that work on text alone, mostly with tables of inputs and expected
 * results. No file or folder is created, and the paths in the tables need not exist. Slash and
 * backslash both count as separators throughout, and when a function has to write one, several
 * tables show which of the two it picks.
 */
#include "io/NFile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string S(const nstl::string& s) {
    return std::string(s.c_str(), s.size());
}

TEST(NFilePath, SeparatorsAndParts) {
    // Both kinds are found: the slash at index 1 and the backslash at 3. A start behind the last
    // separator, or behind the end of the text, gives -1.
    EXPECT_EQ(NFile::FindLastSeparator("a/b\\c"), 3);
    EXPECT_EQ(NFile::FindLastSeparator("abc"), -1);
    EXPECT_EQ(NFile::FindSeparatorFrom(2, "a/b\\c"), 3);
    EXPECT_EQ(NFile::FindSeparatorFrom(4, "a/b\\c"), -1);
    EXPECT_EQ(NFile::FindSeparatorFrom(99, "a/b"), -1);
    EXPECT_TRUE(NFile::HasSeparatorFrom(0, "a/b"));
    EXPECT_FALSE(NFile::HasSeparatorFrom(2, "a/b"));
    // The last separator decides the style, and a path without one counts as backslashed.
    EXPECT_EQ(NFile::GetSeparatorStyle("a/b\\c"), '\\');
    EXPECT_EQ(NFile::GetSeparatorStyle("a\\b/c"), '/');
    EXPECT_EQ(NFile::GetSeparatorStyle("abc"), '\\');

    // The folder keeps its trailing separator, so folder and name put together always give the
    // path again.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } parts[] = {
        {"a/b\\c", "a/b\\", "c"}, {"name", "", "name"}, {"/", "/", ""},         {"dir/", "dir/", ""},
        {"/usr/x", "/usr/", "x"}, {"", "", ""},         {"C:\\g", "C:\\", "g"},
    };
    for (const auto& c : parts) {
        EXPECT_EQ(S(NFile::GetFolder(c.path)), c.folder) << c.path;
        EXPECT_EQ(S(NFile::GetFileName(c.path)), c.name) << c.path;
    }
}

// A leading separator of either kind or a drive such as "c:" makes a path absolute. The empty path
// is relative.
TEST(NFilePath, IsRelative) {
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"", true},          {"a", true},    {"/", false},         {"\\", false},
        {"/usr/bin", false}, {"\\x", false}, {"C:\\Game", false},  {"c:", false},
        {"ab/c", true},      {"../x", true}, {"./Launcher", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NFile::IsRelative(c.path), c.relative) << "\"" << c.path << "\"";
}

TEST(NFilePath, EditingHelpers) {
    nstl::string path = "a\\b\\c";
    NFile::ReplaceChar(path, '\\', '#');
    EXPECT_EQ(S(path), "a#b#c");

    nstl::string out;
    NFile::ToForwardSlashes(out, "C:\\a\\b/c");
    EXPECT_EQ(S(out), "C:/a/b/c");

    // A separator of either kind at the end is enough, whichever was asked for. The empty path
    // stays empty, since adding "/" would turn it into the root.
    const struct {
        const char* path;
        char separator;
        const char* result;
    } trailing[] = {
        {"", '/', ""}, {"a", '/', "a/"}, {"a\\", '/', "a\\"}, {"a/", '\\', "a/"}, {"a", '\\', "a\\"}};
    for (const auto& c : trailing) {
        nstl::string p = c.path;
        NFile::AddTrailingSeparator(p, c.separator);
        EXPECT_EQ(S(p), c.result) << c.path;
    }
}

// There is one separator at the seam, however many the parts bring, and none if a part is empty.
// Its kind follows the last separator of the first part, then the second part if the first has
// none, as in "a" and "c/d", and is a backslash if neither has one.
TEST(NFilePath, JoinPaths) {
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"", "", ""},
        {"", "b", "b"},
        {"a", "", "a"},
        {"a\\", "\\b", "a\\b"},
        {"a", "b", "a\\b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"/usr/x", "b", "/usr/x/b"},
        {"a", "c/d", "a/c/d"},
        {"/", "etc", "/etc"},
        {"a\\x/y", "z", "a\\x/y/z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(NFile::JoinPaths(c.a, c.b)), c.joined) << c.a << " + " << c.b;
}

// Each ".." removes the component before it, and those with nothing left to remove pile up in
// front. In "a\b\..\..\..\c" two of them use up b and a, and the third remains: "..\c". Empty
// components and a trailing separator go away, but a "." is kept.
TEST(NFilePath, CollapseDots) {
    const struct {
        const char* path;
        char separator;
        const char* collapsed;
    } cases[] = {
        {"a\\b\\..\\..\\..\\c", '\\', "..\\c"},
        {"a/b/../c", '/', "a/c"},
        {"a//b/./c/", '/', "a/b/./c"},
        {"a/./../b", '/', "./b"},
        {"./../x", '/', ".././x"}, // "." stays, and a ".." climbs past it
        {"..", '/', ".."},
        {"a/../..", '/', ".."},
        {"../../x", '\\', "..\\..\\x"},
        {"a/..", '/', ""},
        {"", '/', ""},
        // Absolute Linux paths stay absolute, and cannot climb above the root.
        {"/a/../b", '/', "/b"},
        {"/usr//lib/../bin/", '/', "/usr/bin"},
        {"/../../etc", '/', "/etc"},
        {"/", '/', "/"},
        {"/a/..", '/', "/"},
        {"\\a\\b", '\\', "\\a\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(NFile::CollapseDots(c.path, c.separator)), c.collapsed) << c.path;

    nstl::string path = "x/y/../z";
    NFile::CollapseDotsIfAny(path);
    EXPECT_EQ(S(path), "x/z");
    // CollapseDots would have dropped the empty component here.
    path = "x//./y"; // no "..": left exactly as it is
    NFile::CollapseDotsIfAny(path);
    EXPECT_EQ(S(path), "x//./y");
}

// A path passes only if it names something below the root, so the empty path, "." and "a/.." fail
// along with those that climb out. Unlike in CollapseDots, a "." is dropped before the ".." are
// counted. If it counted as a folder, the two ".." in "a/./../../outside.txt" would use up "." and
// a, and the path would seem to stay inside.
TEST(NFilePath, StaysInsideRoot) {
    const struct {
        const char* path;
        bool inside;
        const char* full;
    } cases[] = {
        {"data/x.pak", true, "/game/data/x.pak"},
        {"data\\..\\bin\\Launcher", true, "/game/bin/Launcher"},
        {"./a/./b", true, "/game/a/b"},
        {"a/../../b", false, nullptr},
        {"../game/x", false, nullptr},
        {"..", false, nullptr},
        {"/etc/passwd", false, nullptr},
        {"\\etc\\passwd", false, nullptr},
        {"C:\\Windows\\x", false, nullptr},
        {"c:x", false, nullptr},
        {"", false, nullptr},
        {".", false, nullptr},
        {"a/..", false, nullptr},
        {"a/b/../../..", false, nullptr},
        // "." is no folder a ".." could climb out of.
        {"./../outside.txt", false, nullptr},
        {"a/./../../outside.txt", false, nullptr},
        {"a/./../b/./c", true, "/game/b/c"},
    };
    for (const auto& c : cases) {
        // The output is written only on success; a refused path must leave this text alone.
        nstl::string full = "unchanged";
        EXPECT_EQ(NFile::StaysInsideRoot("/game", c.path, &full), c.inside) << c.path;
        EXPECT_EQ(S(full), c.inside ? c.full : "unchanged") << c.path;
    }
    // The length is given so that the zero byte becomes part of the string. System calls would end
    // the name at that byte, and so open something other than what was checked.
    nstl::string withNul("a\0b", 3);
    EXPECT_FALSE(NFile::StaysInsideRoot("/game", withNul));
    nstl::string full;
    // The result takes the separators of the root, not of the path, and the ".." in the root
    // itself is left as it is.
    EXPECT_TRUE(NFile::StaysInsideRoot("..\\Patches\\", "p/1.torrent", &full));
    EXPECT_EQ(S(full), "..\\Patches\\p\\1.torrent");
}

// Common leading components are skipped, ignoring case and kind of separator, and each one left in
// the base gives a step up. From "c:/game/BIN" only BIN is left, so the result is "..\data\x.pak".
// Components are compared whole: game2 does not lie in game. With no common part, as between two
// drives, the full path follows the steps up.
TEST(NFilePath, MakeRelative) {
    const struct {
        const char* path;
        const char* base;
        const char* relative;
    } cases[] = {
        {"C:\\Game\\data\\x.pak", "C:\\Game\\", "data\\x.pak"},
        {"C:\\Game\\data\\x.pak", "C:\\Game", "data\\x.pak"},
        {"C:\\Game\\data\\x.pak", "c:/game/BIN", "..\\data\\x.pak"},
        {"C:\\Game", "C:\\Game\\", ""},
        {"C:\\Game\\", "C:\\Game", ""},
        {"C:\\Game", "C:\\Game", ""},
        {"/srv/game/data/a", "/srv/other/b", "../../game/data/a"},
        {"/srv/game2/x", "/srv/game", "../game2/x"},
        {"/srv/game", "/srv/game/bin/sub", "../../"},
        {"D:\\x", "C:\\Game", "..\\..\\D:\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(NFile::MakeRelative(c.path, c.base)), c.relative) << c.path << " from " << c.base;
}

// Compares a stretch of given length from a start in each text, ignoring case and the kind of
// separator. A start or length that leaves either text gives false instead of reading past the
// end. An empty stretch right at the end is still valid.
TEST(NFilePath, PathRangeEqual) {
    EXPECT_TRUE(NFile::PathRangeEqual("Data\\Packs", 0, "xdata/PACKS", 1, 10));
    EXPECT_FALSE(NFile::PathRangeEqual("Data\\Packs", 0, "xdata_PACKS", 1, 10));
    EXPECT_TRUE(NFile::PathRangeEqual("abc", 1, "bc", 0, 2));
    EXPECT_FALSE(NFile::PathRangeEqual("abc", 2, "bc", 0, 2)); // the range leaves the first text
    EXPECT_FALSE(NFile::PathRangeEqual("abc", -1, "abc", 0, 1));
    EXPECT_TRUE(NFile::PathRangeEqual("abc", 3, "", 0, 0));
}

// The last argument chooses between direct content only (false) and any depth (true). The match
// must end at a separator, so data2 is not under data, and a folder is not under itself. A
// trailing separator adds no depth: "data\x\" is direct content of data. An empty folder holds
// every relative path in the table.
TEST(NFilePath, IsPathPrefix) {
    const struct {
        const char* path;
        const char* folder;
        bool direct;
        bool anywhere;
    } cases[] = {
        {"data\\x\\y.txt", "data", false, true},
        {"data\\x.txt", "data", true, true},
        {"data/x.txt", "DATA\\", true, true},
        {"data\\x\\", "data", true, true},
        {"data2\\x", "data", false, false},
        {"data", "data", false, false},
        {"dat", "data", false, false},
        {"x.txt", "", true, true},
        {"x\\y.txt", "", false, true},
        {"/srv/game/a", "/srv/game", true, true},
        {"/srv/game/a/b", "/srv/game/", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NFile::IsPathPrefix(c.path, c.folder, false), c.direct) << c.path << " under " << c.folder;
        EXPECT_EQ(NFile::IsPathPrefix(c.path, c.folder, true), c.anywhere) << c.path << " under " << c.folder;
    }
}

// At the first difference, a path with no further separator goes before one that goes deeper. So
// "dir/z.txt" precedes "dir/sub/a.txt" although "s" sorts before "z". Paths that differ only in
// case or separator are equal, and neither is less, as a sort order requires.
TEST(NFilePath, PathLessOrdersFilesBeforeSubFolders) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"a", "b", true},
        {"B", "a", false},
        {"abc", "ABD", true},
        {"abc", "ab", false},
        {"ab", "abc", true},
        {"ab", "AB", false},
        {"a/b", "a\\b", false},
        {"dir/z.txt", "dir/sub/a.txt", true}, // a file of the folder before the sub-folder's content
        {"dir/sub/a.txt", "dir/z.txt", false},
        {"zeta.txt", "alpha/x.txt", true}, // top-level file before anything inside a folder
        {"alpha/x.txt", "zeta.txt", false},
        {"dir/a", "dir_/a", true}, // both go deeper: the separator sorts first
        {"dir_/a", "dir/a", false},
        {"dir/a", "dir_", false}, // only the file stays at the top
        {"dir_", "dir/a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NFile::PathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// A "*" may have to take more after a failed try: for "*ab" on "aab" it first takes nothing, fails
// at the second a, then takes one character and matches. The mask has to cover the whole name.
// Here "*.*" needs a real dot, unlike in FileFinder.
TEST(NFilePath, WildcardMatch) {
    const struct {
        const char* mask;
        const char* name;
        bool exactCase;
        bool match;
    } cases[] = {
        {"*.pak", "Archive.PAK", false, true},
        {"*.pak", "Archive.PAK", true, false},
        {"*.pak", "Archive.pak", true, true},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"a?c", "abbc", false, false},
        {"*", "", false, true},
        {"", "", false, true},
        {"", "a", false, false},
        {"a*", "a", false, true},
        {"a**", "abc", false, true},
        {"*b*", "aaabccc", false, true},
        {"*b", "abab", false, true},
        {"*ab", "aab", false, true},
        {"*a*b*c", "xaxbxxc", false, true},
        {"*a*b*c", "xaxcxxb", false, false},
        {"?", "\xc3\xa9", false, true}, // one character, two bytes
        {"??", "\xc3\xa9", false, false},
        {"x*?", "x\xc3\xa9", false, true},
        {"game.version", "GAME.VERSION", false, true},
        {"*.*", "noext", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NFile::WildcardMatch(c.mask, c.name, c.exactCase), c.match)
            << c.mask << " vs " << c.name << (c.exactCase ? " exact" : "");
    // A null mask matches nothing, while an empty one still matches the empty name.
    EXPECT_FALSE(NFile::WildcardMatch(nullptr, "a", false));
}

} // namespace
