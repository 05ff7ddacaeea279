/*
 * Checks the parts from which a start of the game is put together: the argument list, the portal
 * flag, the remembered login pair and the environment that carries it. Most checks are tables of
 * inputs with the exact result expected. The login pair is kept by GameCommandLine between calls,
 * so the test that uses it clears it before and after; the environment test builds a pair of its
 * own instead.
 */
#include "launcher/game/GameCommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Cuts each UTF-16 unit down to one char, which is exact for ASCII and loses anything beyond it,
// so the texts in these tables must stay ASCII.
std::string Narrow(const nstl::wstring& text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

std::vector<std::string> Narrow(const std::vector<nstl::wstring>& texts) {
    std::vector<std::string> out;
    for (const nstl::wstring& text : texts)
        out.push_back(Narrow(text));
    return out;
}

// An empty token or key means that its switch is left out. The flag counts just when `progressive`
// is set: '1' without it adds no "-playhall".
struct ArgumentsCase {
    const char* name;
    const char* token;
    const char16_t* key;
    bool progressive;
    char16_t flag;
    std::vector<std::string> expected;
};

TEST(GameCommandLine, ExactArguments) {
    // Each expected element is one whole argument, so the key "x -launch y" gives three elements
    // and not five. The "all" row fixes the order of the switches.
    const ArgumentsCase cases[] = {
        {"bare", "", u"", false, u'0', {"RAdizo.exe"}},
        {"token",
         "0123456789ABCDEF0123456789ABCDEF",
         u"",
         false,
         u'0',
         {"RAdizo.exe", "-launch", "0123456789ABCDEF0123456789ABCDEF"}},
        {"key", "", u"K3y", false, u'0', {"RAdizo.exe", "-authkey", "K3y"}},
        // A key cannot add arguments of its own, whatever it holds.
        {"key with blank", "", u"a b", false, u'0', {"RAdizo.exe", "-authkey", "a b"}},
        {"key like switches", "", u"x -launch y", false, u'0', {"RAdizo.exe", "-authkey", "x -launch y"}},
        {"key with quote and backslash",
         "",
         u"q\\\"uote\\",
         false,
         u'0',
         {"RAdizo.exe", "-authkey", "q\\\"uote\\"}},
        {"all", "AB", u"k", true, u'1', {"RAdizo.exe", "-launch", "AB", "-authkey", "k", "-playhall", "1"}},
        {"progressive only", "", u"", true, u'2', {"RAdizo.exe", "-playhall", "2"}},
        {"flag outside progressive", "AB", u"", false, u'1', {"RAdizo.exe", "-launch", "AB"}},
    };
    for (const ArgumentsCase& c : cases) {
        GameCommandLine::Pieces pieces;
        pieces.program = u"RAdizo.exe";
        pieces.token = c.token;
        pieces.authKey = c.key;
        pieces.progressive = c.progressive;
        pieces.portalFlag = c.flag;
        EXPECT_EQ(Narrow(GameCommandLine::Arguments(pieces)), c.expected) << c.name;
    }
}

// '0' wins over a matching parent when the start is fake or `intercom` is false. Otherwise the
// parent's file name decides, in any case and after either separator: PlayhallKorvel.exe gives
// '1', anything else '2', including an empty path and a name that merely begins that way.
TEST(GameCommandLine, PortalFlag) {
    const struct {
        bool fake;
        const char16_t* parent;
        bool intercom;
        char16_t expected;
    } cases[] = {
        {false, u"/games/Playhall/PlayhallKorvel.exe", true, u'1'},
        {false, u"C:\\Playhall\\PLAYHALLKORVEL.EXE", true, u'1'},
        {false, u"/usr/bin/nautilus", true, u'2'},
        {false, u"/games/PlayhallKorvel.exe.bak", true, u'2'},
        {false, u"", true, u'2'},
        {false, u"/games/Playhall/PlayhallKorvel.exe", false, u'0'}, // before the progressive download
        {true, u"/games/Playhall/PlayhallKorvel.exe", true, u'0'},   // "fakePlayhall"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameCommandLine::PortalFlag(c.fake, c.parent, c.intercom), c.expected)
            << Narrow(nstl::wstring(c.parent)) << " " << c.intercom << c.fake;
    }
}

TEST(GameCommandLine, TheLoginPairIsRememberedForLaterStartsWithoutALogin) {
    GameCommandLine::ForgetLogin();
    // With no login given and none remembered there is no pair, and the password passed along is
    // not kept.
    EXPECT_EQ(GameCommandLine::RememberLogin(u"", u"ignored"), nullptr);
    const GameCommandLine::LoginPair* first = GameCommandLine::RememberLogin(u"player", u"pw");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Narrow(first->login), "player");
    EXPECT_EQ(first->scrambledPassword.size(), 16u);
    // A copy, because `first` and `again` may point to the same pair, and comparing through both
    // would then prove nothing.
    const nstl::wstring scrambled = first->scrambledPassword;
    // An empty login returns the earlier pair unchanged; "other" does not replace its password.
    const GameCommandLine::LoginPair* again = GameCommandLine::RememberLogin(u"", u"other");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Narrow(again->login), "player");
    EXPECT_EQ(again->scrambledPassword, scrambled);
    GameCommandLine::ForgetLogin();
}

TEST(GameCommandLine, TheEnvironmentGainsThePairOnlyWhenThereIsOne) {
    // The stale a_login shows both outcomes: without a pair the entries stay exactly as they were,
    // and with one the old value gives way to the new while PATH is kept.
    platform::Environment base({"PATH=/bin", "a_login=stale"});
    const platform::Environment without = GameCommandLine::GameEnvironment(base, nullptr);
    EXPECT_EQ(without.entries(), base.entries());
    const GameCommandLine::LoginPair pair{u"new", u"0011223344556677"};
    const platform::Environment with = GameCommandLine::GameEnvironment(base, &pair);
    EXPECT_EQ(with.Get("a_login"), std::optional<std::string>("new"));
    EXPECT_EQ(with.Get("a_password"), std::optional<std::string>("0011223344556677"));
    EXPECT_EQ(with.Get("PATH"), std::optional<std::string>("/bin"));
}

} // namespace
