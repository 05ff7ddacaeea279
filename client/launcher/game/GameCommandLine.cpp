/*
 * Prepares what a game start hands over: the portal flag, the argument list and the environment.
 * The login pair is kept in one slot for the whole process. A start passes the pair from
 * RememberLogin to GameEnvironment, which adds it to a copy of the launcher's environment.
 */
#include "launcher/game/GameCommandLine.h"

#include "basic/StrProc.h"
#include "gamebase/TeaCrypt.h"

#include <optional>

namespace GameCommandLine {

namespace {

std::optional<LoginPair>& Remembered() {
    static std::optional<LoginPair> pair;
    return pair;
}

std::string Narrow(const nstl::wstring& text) {
    const nstl::string narrow = StrProc::ToAnsi(text);
    return std::string(narrow.c_str(), narrow.size());
}

} // namespace

char16_t PortalFlag(bool fakePlayhall, const nstl::wstring& parentProgramPath, bool hasIntercom) {
    if (fakePlayhall || !hasIntercom)
        return u'0';
    // The name begins after the last separator of either kind, so "C:\Apps\PlayhallKorvel.exe"
    // gives '1'. An empty path, as for an unknown parent, gives '2'.
    std::size_t start = 0;
    for (std::size_t i = 0; i < parentProgramPath.size(); ++i) {
        if (parentProgramPath[i] == u'/' || parentProgramPath[i] == u'\\')
            start = i + 1;
    }
    nstl::wstring name;
    for (std::size_t i = start; i < parentProgramPath.size(); ++i)
        name.push_back(StrProc::ToLowerW(parentProgramPath[i]));
    return name == nstl::wstring(kPortalClientName) ? u'1' : u'2';
}

std::vector<nstl::wstring> Arguments(const Pieces& pieces) {
    std::vector<nstl::wstring> arguments{pieces.program};
    // An empty token or key drops its switch as well, so the game never sees a switch without a
    // value.
    if (!pieces.token.empty()) {
        arguments.push_back(u"-launch");
        arguments.push_back(StrProc::ToWide(pieces.token));
    }
    if (!pieces.authKey.empty()) {
        arguments.push_back(u"-authkey");
        arguments.push_back(pieces.authKey);
    }
    if (pieces.progressive) {
        arguments.push_back(u"-playhall");
        arguments.push_back(nstl::wstring(1, pieces.portalFlag));
    }
    return arguments;
}

const LoginPair* RememberLogin(const nstl::wstring& login, const nstl::wstring& password) {
    // An empty login keeps the earlier pair and ignores the password given with it. The password
    // is scrambled before it is stored.
    if (!login.empty())
        Remembered() = LoginPair{login, TeaCrypt::ScramblePassword(password)};
    // The pointer leads into the shared slot: ForgetLogin makes it invalid, and a later login
    // changes what it shows.
    return Remembered() ? &*Remembered() : nullptr;
}

void ForgetLogin() {
    Remembered().reset();
}

platform::Environment GameEnvironment(platform::Environment base, const LoginPair* pair) {
    if (pair != nullptr) {
        base.Set("a_login", Narrow(pair->login));
        base.Set("a_password", Narrow(pair->scrambledPassword));
    }
    return base;
}

} // namespace GameCommandLine
