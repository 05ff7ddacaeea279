/*
 * Checks the in-memory registry document and its text form: values are set under key paths,
 * formatted as text, parsed again and compared. Keys and value names are matched without regard to
 * letter case, and key paths are split into parts at backslashes. Lines the parser does not
 * understand are reported by number and kept, so that rewriting a damaged file loses nothing.
 * Several tests format a second time, because the written form has to stay the same from one
 * rewrite to the next.
 */
#include "platform/RegistryDocument.h"

#include <gtest/gtest.h>

using platform::RegistryDocument;
using platform::RegistryValue;

namespace {

TEST(RegistryDocument, ValuesOfEveryShapeSurviveARoundTrip) {
    // The control case holds a NUL, so its length is given: 4 + 1 + 3 + 1 + 3 = 12 characters. The
    // case with an empty name is the default value of the key. The last name contains the quote,
    // equals sign and backslash that also structure a line, so it survives only if names are
    // escaped as values are.
    const struct {
        const char* name;
        RegistryValue value;
    } cases[] = {
        {"plain", RegistryValue::String("C:\\Playhall\\PlayhallKorvel.exe,0")},
        {"quotes and blanks", RegistryValue::String("say \"hi\" ; [not a section]")},
        {"line breaks", RegistryValue::String("one\ntwo\r\nthree\tfour")},
        {"control", RegistryValue::String(std::string("bell\x07nul\0end", 12))},
        {"utf8", RegistryValue::String("Пуск игры")},
        {"empty", RegistryValue::String("")},
        {"", RegistryValue::String("the default value")},
        {"zero", RegistryValue::Dword(0)},
        {"all ones", RegistryValue::Dword(0xFFFFFFFFu)},
        {"Name \"with\" = and \\", RegistryValue::Dword(100)},
    };
    RegistryDocument document;
    for (const auto& c : cases)
        EXPECT_TRUE(document.Set("Software\\Test", c.name, c.value));
    std::vector<unsigned> bad;
    const auto reread = RegistryDocument::Parse(document.Format(), &bad);
    // No line of the document's own output may count as damaged.
    EXPECT_TRUE(bad.empty());
    for (const auto& c : cases) {
        const RegistryValue* value = reread.Find("Software\\Test", c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(*value, c.value) << c.name;
    }
    EXPECT_EQ(reread.Format(), document.Format());
}

TEST(RegistryDocument, TheTextIsTheRegistryExportForm) {
    RegistryDocument document;
    // Numbers are written as eight hexadecimal digits, so 100 becomes 00000064. Backslashes are
    // doubled in quoted strings but stay single in section headers, and the empty value name is
    // written as @.
    document.Set("Software\\Korvel\\PatchSystem\\MainPatchDlg", "hPos", RegistryValue::Dword(100));
    document.Set("Software\\Korvel\\PatchSystem\\MainPatchDlg", "vPos", RegistryValue::Dword(0x2a));
    document.Set("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp", "DisplayIcon",
                 RegistryValue::String("C:\\Playhall\\PlayhallKorvel.exe,0"));
    document.Set("Software\\X", "", RegistryValue::String("default"));
    EXPECT_EQ(document.Format(),
              "; Registry keys of the launcher and its companions\n"
              "\n[Software\\Korvel\\PatchSystem\\MainPatchDlg]\n"
              "\"hPos\"=dword:00000064\n"
              "\"vPos\"=dword:0000002a\n"
              "\n[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlayhallKorvelApp]\n"
              "\"DisplayIcon\"=\"C:\\\\Playhall\\\\PlayhallKorvel.exe,0\"\n"
              "\n[Software\\X]\n"
              "@=\"default\"\n");
}

TEST(RegistryDocument, NamesCompareWithoutLetterCaseAndKeepTheirFirstSpelling) {
    RegistryDocument document;
    // Leading, doubled and trailing backslashes drop out, so this is the key Software\Korvel, as
    // the last check confirms.
    document.Set("\\Software\\\\Korvel\\", "hPos", RegistryValue::Dword(1));
    EXPECT_FALSE(document.Set("SOFTWARE\\korvel", "HPOS", RegistryValue::Dword(1)))
        << "same value: no change";
    // Set tells whether anything changed. The number goes from 1 to 2 here, yet the name keeps the
    // spelling hPos from the first call.
    EXPECT_TRUE(document.Set("software\\KORVEL", "HPos", RegistryValue::Dword(2)));
    EXPECT_EQ(document.ValueNames("Software\\Korvel"), std::vector<std::string>{"hPos"});
    ASSERT_NE(document.Find("SoftWare\\Korvel", "hpos"), nullptr);
    EXPECT_EQ(document.Find("SoftWare\\Korvel", "hpos")->number, 2u);
    EXPECT_NE(document.Format().find("[Software\\Korvel]"), std::string::npos);
}

TEST(RegistryDocument, KeysBelowMakeTheirParentsExist) {
    RegistryDocument document;
    document.Set("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvor", "InstallLocation",
                 RegistryValue::String("/games/talvor"));
    // A key without values counts as existing too, and is listed among the subkeys below.
    document.CreateKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvor_en");
    EXPECT_TRUE(document.KeyExists("software\\microsoft"));
    // Parents are matched by whole path parts, so the beginning of a name is not a key.
    EXPECT_FALSE(document.KeyExists("Software\\Micro"));
    EXPECT_FALSE(document.CreateKey("Software\\Microsoft")) << "it exists already";
    EXPECT_EQ(document.SubkeyNames("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
              (std::vector<std::string>{"Talvor", "Talvor_en"}));
    // Only the next level is listed, and once, although two keys lie below it.
    EXPECT_EQ(document.SubkeyNames("Software"), std::vector<std::string>{"Microsoft"});

    // Removing a key takes everything below it along. Software\Microsoft existed only through
    // those keys, so it disappears as well and cannot be removed again.
    EXPECT_TRUE(document.RemoveKey("SOFTWARE\\Microsoft\\Windows"));
    EXPECT_FALSE(document.KeyExists("Software\\Microsoft"));
    EXPECT_FALSE(document.RemoveKey("Software\\Microsoft"));
}

TEST(RegistryDocument, KeyPathsThatCannotBeWrittenAreRefused) {
    // Paths with no parts name no key. A closing bracket would end the section header early, a
    // line break would split it, and other control characters are refused too.
    for (const std::string& key : {std::string(""), std::string("\\\\"), std::string("a]b"),
                                   std::string("a\nb"), std::string("a\\b\x01")}) {
        EXPECT_FALSE(RegistryDocument::KeyParts(key).has_value()) << key;
        RegistryDocument document;
        EXPECT_FALSE(document.Set(key, "v", RegistryValue::Dword(1))) << key;
        EXPECT_FALSE(document.KeyExists(key)) << key;
    }
    EXPECT_EQ(RegistryDocument::KeyParts("\\a\\\\b\\"), (std::vector<std::string>{"a", "b"}));
}

TEST(RegistryDocument, LinesEndingInCarriageReturnsRewriteTheSameEachTime) {
    // The first pass may tidy the line ends, so the result is compared with its own rewrite and
    // not with the input.
    for (const char* text : {"[\x7f\r\r", "stray\r\r\r\n[Software\\A]\n; note\r\r\n", "# c\r\r"}) {
        const std::string once = RegistryDocument::Parse(text).Format();
        EXPECT_EQ(RegistryDocument::Parse(once).Format(), once) << text;
    }
}

TEST(RegistryDocument, ADamagedFileLosesNothingWhenRewritten) {
    const std::string text = "; written by hand\r\n"
                             "stray line before any key\n"
                             "[Software\\A]\n"
                             "\"good\"=dword:00000001\n"
                             "garbage\n"
                             "\"unterminated=dword:1\n"
                             "\"too long\"=dword:123456789\n"
                             "\"other type\"=hex:00,01\n"
                             "\"bad escape\"=\"a\\qb\"\n"
                             "# a comment\n"
                             "[broken\n"
                             "[Software\\B]\n"
                             "\"dup\"=\"first\"\n"
                             "[software\\a]\n"
                             "\"Good\"=dword:00000002\n"
                             "\"dup\"=\"second\"\n";
    std::vector<unsigned> bad;
    auto document = RegistryDocument::Parse(text, &bad);
    EXPECT_EQ(bad, (std::vector<unsigned>{2, 5, 6, 7, 8, 9, 11}));
    // A key given twice is one key; a value given twice takes its last value.
    ASSERT_NE(document.Find("Software\\A", "good"), nullptr);
    EXPECT_EQ(document.Find("Software\\A", "good")->number, 2u);
    ASSERT_NE(document.Find("Software\\B", "dup"), nullptr);
    EXPECT_EQ(document.Find("Software\\B", "dup")->text, "first");
    ASSERT_NE(document.Find("Software\\A", "dup"), nullptr);
    // The later header [software\a] reopens the first key, so this value lands there and leaves
    // the one of the same name under Software\B alone.
    EXPECT_EQ(document.Find("Software\\A", "dup")->text, "second");

    document.Set("Software\\C", "new", RegistryValue::Dword(3));
    const std::string rewritten = document.Format();
    // The kept lines are expected with plain line feeds, so the carriage return after the first
    // comment is gone.
    for (const char* kept :
         {"; written by hand\n", "stray line before any key\n", "garbage\n", "\"unterminated=dword:1\n",
          "\"too long\"=dword:123456789\n", "\"other type\"=hex:00,01\n", "\"bad escape\"=\"a\\qb\"\n",
          "# a comment\n", "[broken\n"})
        EXPECT_NE(rewritten.find(kept), std::string::npos) << kept;
    std::vector<unsigned> badAgain;
    const auto reread = RegistryDocument::Parse(rewritten, &badAgain);
    // Only the count is compared, because merging the repeated key can move lines to other
    // numbers.
    EXPECT_EQ(badAgain.size(), bad.size());
    EXPECT_EQ(reread.Format(), rewritten);
}

} // namespace
