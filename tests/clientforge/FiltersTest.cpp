/*
 * Checks how filter lists are read, matched and chosen. Text goes in through a memory stream or a
 * file, becomes trimmed, lower-case, sorted patterns, and is then asked whether a path matches and
 * at which index. Tables of cases drive the matching and loading checks, while single tests cover
 * short reads, the differing rules for streams and files, and the lists the program carries. The
 * last test shows files in a folder beside the program replacing carried lists one by one.
 */
#include "clientforge/worker/Filters.h"

#include "clientforge/resources/Resources.h"
#include "clientforge/worker/WorkerSettings.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/mstream.h>

namespace {

using Worker::Filters::CreateFiltersFromFile;
using Worker::Filters::CreateFiltersFromStream;
using Worker::Filters::wxDirectoryFilters;

// The literals here are UTF-8, and the explicit conversion keeps the Cyrillic cases independent of
// the locale the test runs in.
wxString U(const char* utf8) {
    return wxString::FromUTF8(utf8);
}

std::vector<std::string> Utf8(const std::vector<wxString>& texts) {
    std::vector<std::string> result;
    for (const wxString& text : texts)
        result.push_back(text.utf8_string());
    return result;
}

// The result of Load is dropped on purpose of the matching cases: an empty text reports failure
// there, yet still leaves a usable list without patterns. The memory stream reads straight from
// `text`, which therefore has to outlive it.
wxDirectoryFilters Loaded(const std::string& text) {
    wxMemoryInputStream stream(text.data(), text.size());
    wxDirectoryFilters filters;
    filters.Load(stream);
    return filters;
}

struct MatchCase {
    const char* name;
    const char* patterns; // a filter file
    const char* path;
    bool matches;
    // Index into the sorted patterns, not the line in the file; -1 when nothing matches.
    int firstMatch;
};

// Patterns and paths may differ in separators, letter case and a leading separator and still
// match, but the whole path has to fit. `*` takes any run of characters, even none or one with
// separators, and `?` takes exactly one. In "\bin\l*", "\bin\*" the second sorts first because '*'
// is 0x2A and 'l' is 0x6C, so "/bin/launcher" gives 0; with "\data\*" added, "/data/x" gives 2.
const MatchCase kMatchCases[] = {
    {"list separators, disk separators", "\\bin\\*", "/bin/x", true, 0},
    {"list separators, list separators", "\\bin\\*", "\\bin\\x", true, 0},
    {"disk separators in the list", "/bin/*", "\\bin\\x", true, 0},
    {"mixed separators", "\\bin/sub\\*", "/bin\\sub/x", true, 0},
    {"capitals in the list", "\\BIN\\Launcher.EXE", "/bin/launcher.exe", true, 0},
    {"capitals on disk", "\\bin\\launcher.exe", "/Bin/LAUNCHER.exe", true, 0},
    {"Cyrillic capitals in the list", "\\ДАННЫЕ\\*", "/данные/файл", true, 0},
    {"Cyrillic capitals on disk", "\\данные\\ёлка.txt", "/ДАННЫЕ/ЁЛКА.TXT", true, 0},
    {"no leading separator in the list", "bin\\*", "/bin/x", true, 0},
    {"no leading separator on either side", "bin\\*", "bin/x", true, 0},
    {"star across separators", "\\data\\*", "/data/a/b/c.pak", true, 0},
    {"star matching nothing", "\\data\\*", "/data/", true, 0},
    {"star in the middle", "\\data\\*.pak", "/data/a/b.pak", true, 0},
    {"star in the middle, wrong end", "\\data\\*.pak", "/data/a/b.pak2", false, -1},
    {"question mark, one character", "\\a?c", "/abc", true, 0},
    {"question mark, no character", "\\a?c", "/ac", false, -1},
    {"question mark, two characters", "\\a?c", "/abbc", false, -1},
    {"question mark, a separator", "\\a?c", "/a/c", true, 0},
    {"a longer name", "\\bin\\*", "/binary", false, -1},
    {"the folder itself", "\\bin\\*", "/bin", false, -1},
    {"a name inside", "\\bin\\launcher.exe", "/bin/launcher.exe.bak", false, -1},
    // Sorted, "\bin\*" comes first although it was written second.
    {"several hits, smallest sorted index", "\\bin\\l*\r\n\\bin\\*", "/bin/launcher", true, 0},
    {"one hit at a later index", "\\bin\\l*\r\n\\bin\\*\r\n\\data\\*", "/data/x", true, 2},
    {"empty list", "", "/bin/x", false, -1},
};

class FilterMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatching, MatchesAndFirstMatch) {
    const MatchCase& c = GetParam();
    const wxDirectoryFilters filters = Loaded(c.patterns);
    EXPECT_EQ(filters.Matches(U(c.path)), c.matches);
    EXPECT_EQ(filters.FirstMatch(U(c.path)), c.firstMatch);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterMatching, ::testing::ValuesIn(kMatchCases), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in a case name, so "list separators,
    // disk separators" becomes "list_separators__disk_separators". Names must remain distinct
    // after this. The cast matters because isalnum is undefined for negative char values.
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

struct LoadCase {
    const char* name;
    // A std::string rather than a pointer, so that the case with a NUL keeps its bytes after it;
    // its length of 11 is given explicitly because a plain literal would be cut at the NUL.
    std::string text;
    bool loaded;
    std::vector<std::string> patterns;
};

// Either line-end character ends a line, blank lines vanish and blanks around a pattern are
// trimmed, so "\B  " becomes "\b". Text without a single pattern makes Load return false.
const LoadCase kLoadCases[] = {
    {"clean", "\\b\r\n\\a\r\n\\c\r\n", true, {"\\a", "\\b", "\\c"}},
    {"mixed line ends, blank lines, trailing blanks",
     "\\B  \r\n\r\n\t \\a\n\n\r\\c\t\r \r\n",
     true,
     {"\\a", "\\b", "\\c"}},
    {"no final line end", "\\a\r\n\\b", true, {"\\a", "\\b"}},
    {"Cyrillic capitals", "\\ИГРА\\Данные\\*\n", true, {"\\игра\\данные\\*"}},
    {"a NUL ends the text", std::string("\\a\r\n\\c\0\\b\r\n", 11), true, {"\\a", "\\c"}},
    {"only blanks", " \r\n\t\n\r", false, {}},
    {"empty", "", false, {}},
};

class FilterLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(FilterLoading, GivesTrimmedLowerCaseSortedPatterns) {
    const LoadCase& c = GetParam();
    wxMemoryInputStream stream(c.text.data(), c.text.size());
    wxDirectoryFilters filters;
    EXPECT_EQ(filters.Load(stream), c.loaded);
    // Also checked for the failing cases, where the list has to be empty.
    EXPECT_EQ(Utf8(filters.Patterns()), c.patterns);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterLoading, ::testing::ValuesIn(kLoadCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(FilterLoading, ReadingFailsWhenTheStreamGivesLessThanItsLength) {
    // A stream that claims more than it gives.
    class ShortStream : public wxInputStream {
    public:
        // The claimed length is what Load is measured against: 100 bytes promised, 4 delivered.
        wxFileOffset GetLength() const override { return 100; }

    protected:
        size_t OnSysRead(void* buffer, size_t size) override {
            // The second call reports the end of the stream. Returning 0 together with the error
            // state lets the base class stop asking for the remaining bytes.
            if (given_) {
                m_lasterror = wxSTREAM_EOF;
                return 0;
            }
            given_ = true;
            // The text is exactly four bytes long; the minimum protects a caller that passes a
            // smaller buffer.
            const size_t count = std::min<size_t>(size, 4);
            std::memcpy(buffer, "\\a\r\n", count);
            return count;
        }

    private:
        bool given_ = false;
    };
    ShortStream stream;
    wxDirectoryFilters filters;
    // The four bytes hold a complete pattern, yet a short read still has to count as failure, not
    // as a shorter list.
    EXPECT_FALSE(filters.Load(stream));
}

// The byte count decides, not the content: "\r\n" holds no pattern but has two bytes and gives a
// list, while a lone "\" gives none.
TEST(FilterCreation, FromStreamNeedsMoreThanOneByte) {
    const struct {
        std::string bytes;
        bool list;
    } cases[] = {{"", false}, {"\\", false}, {"\\a", true}, {"\r\n", true}};
    for (const auto& c : cases) {
        wxMemoryInputStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CreateFiltersFromStream(stream) != nullptr, c.list) << c.bytes.size() << " bytes";
    }
}

// A file follows another rule than a stream: only a missing file gives null, and an empty one
// gives a list without patterns. That difference lets an empty file stand for a deliberate "no
// filters".
TEST(FilterCreation, FromFileMissingGivesNoneEmptyGivesAnEmptyList) {
    testing_support::TempDir dir;
    EXPECT_EQ(CreateFiltersFromFile(wxString::FromUTF8((dir / "missing.ftr").string())), nullptr);
    const auto empty = CreateFiltersFromFile(wxString::FromUTF8(dir.write("empty.ftr", "").string()));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->Patterns().empty());
    const auto full = CreateFiltersFromFile(wxString::FromUTF8(dir.write("full.ftr", "\\X\\*\r\n").string()));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Utf8(full->Patterns()), std::vector<std::string>{"\\x\\*"});
}

// The stream is not null for an unknown id, so callers can't detect the case by a null check. Its
// single byte falls under the limit of more than one byte, and so no list comes out.
TEST(CarriedFilters, AnUnknownResourceIsOnePlaceholderByteAndGivesNoList) {
    const auto stream = Resources::GetStreamResource(999, Resources::kFilterType);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetLength(), 1);
    EXPECT_EQ(CreateFiltersFromStream(*stream), nullptr);
}

// Lower-casing has to come before sorting: as written "\Mods\*" sorts before "\bin\*" since 'M' is
// below 'b', but in lower case it comes after. Working byte by byte is enough because the carried
// patterns are ASCII.
std::vector<std::string> LowerSorted(std::vector<std::string> patterns) {
    for (std::string& pattern : patterns)
        std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                       [](char c) { return std::tolower(c); });
    std::sort(patterns.begin(), patterns.end());
    return patterns;
}

// Written in mixed case and unsorted; LowerSorted brings the expectation into the form the loaded
// list has.
const std::vector<std::string> kCarriedInclude = {"\\bin\\*",
                                                  "\\data\\Mods\\Addons\\readme.txt",
                                                  "\\data\\Mods\\Docs\\ModdingDocuments.zip",
                                                  "\\data\\Mods\\SampleAddons\\*",
                                                  "\\data\\Mods\\SampleCommon\\*",
                                                  "\\data\\Packs\\*",
                                                  "\\data\\Types\\types.xml",
                                                  "\\Mods\\*",
                                                  "\\Profiles\\*",
                                                  "\\uninstall.log",
                                                  "\\Personal\\Global.cfg",
                                                  "\\Personal\\social.cfg",
                                                  "\\Personal\\user.cfg",
                                                  "\\Personal\\user.cfg.bak"};
// These all lie below "\bin\*", which the include list takes, so only this list can keep them out
// of a copy.
const std::vector<std::string> kCarriedExclude = {"\\bin\\PlayhallLight\\*", "\\bin\\PlayhallPlugin.dll_",
                                                  "\\bin\\PlayhallPlugin.dll_~",
                                                  "\\bin\\PlayhallPlugin.dll~_"};
// The include list covers each of these as well, through "\bin\*" and "\Profiles\*".
const std::vector<std::string> kCarriedCritical = {"\\bin\\Launcher.exe", "\\bin\\zlib1.dll",
                                                   "\\bin\\libeay32.dll", "\\bin\\ssleay32.dll",
                                                   "\\Profiles\\game.version"};

TEST(CarriedFilters, AreTheProgramsListsLowerCaseAndSorted) {
    const struct {
        int id;
        const std::vector<std::string>& patterns;
    } lists[] = {{Resources::kIncludeFiltersId, kCarriedInclude},
                 {Resources::kExcludeFiltersId, kCarriedExclude},
                 {Resources::kCriticalFiltersId, kCarriedCritical}};
    for (const auto& list : lists) {
        const auto stream = Resources::GetStreamResource(list.id, Resources::kFilterType);
        const auto filters = CreateFiltersFromStream(*stream);
        ASSERT_NE(filters, nullptr) << list.id;
        EXPECT_EQ(Utf8(filters->Patterns()), LowerSorted(list.patterns)) << list.id;
    }
}

TEST(CarriedFilters, AnOverrideBesideTheProgramWinsInAnyLetterCaseAlsoWhenEmpty) {
    testing_support::TempDir dir;
    // The two names differ in letter case on purpose, and no file is written for the critical
    // list, so that one has to come from the program.
    dir.write("filters/includefilters.FTR", "\\Only\\*\r\n");
    dir.write("filters/EXCLUDEFILTERS.ftr", "");
    const Worker::Settings::wxWorkerSettings settings("/dst", nullptr, "/src", dir.path());
    using namespace Worker::Settings;
    ASSERT_NE(settings.Filters(kIncludeFilters), nullptr);
    EXPECT_EQ(Utf8(settings.Filters(kIncludeFilters)->Patterns()), std::vector<std::string>{"\\only\\*"});
    ASSERT_NE(settings.Filters(kExcludeFilters), nullptr);
    // The empty file wins over the carried exclude list; falling back here would bring the four
    // carried patterns back.
    EXPECT_TRUE(settings.Filters(kExcludeFilters)->Patterns().empty());
    ASSERT_NE(settings.Filters(kCriticalFilters), nullptr);
    EXPECT_EQ(Utf8(settings.Filters(kCriticalFilters)->Patterns()), LowerSorted(kCarriedCritical));
}

} // namespace
