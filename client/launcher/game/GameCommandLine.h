#pragma once

// What the game receives: its arguments (each passed as it is) and its environment (the launcher's,
// plus the login pair).

#include "nstl/String.h"
#include "platform/Environment.h"

#include <string>
#include <vector>

namespace GameCommandLine {

// The portal client's program name, lower case, as the parent's name is compared with it.
inline constexpr char16_t kPortalClientName[] = u"playhallkorvel.exe";

// The portal flag's value: '0' with "fakePlayhall" or before the progressive download made its
// intercom; else '1' when the launcher's parent program is the portal client (name in any case), '2'
// when it is anything else.
char16_t PortalFlag(bool fakePlayhall, const nstl::wstring& parentProgramPath, bool hasIntercom);

struct Pieces {
    nstl::wstring program;
    nstl::string token;
    nstl::wstring authKey;
    bool progressive = false;
    char16_t portalFlag = u'0';
};

// The program first, then "-launch" and the token, "-authkey" and the key (one argument whatever it
// holds), and in progressive mode "-playhall" and the flag.
std::vector<nstl::wstring> Arguments(const Pieces& pieces);

// The login pair the game finds in its environment. Remembered by the launcher for later game starts
// with an empty login; given to the game only, never to the launcher's other children.
struct LoginPair {
    nstl::wstring login;
    nstl::wstring scrambledPassword;
};

// Replaces the remembered pair when the login is not empty (the password scrambled under our key);
// the pair to give now, which may be the one remembered from an earlier start, or none.
const LoginPair* RememberLogin(const nstl::wstring& login, const nstl::wstring& password);
// Forgets the remembered pair (a new launcher process starts without one).
void ForgetLogin();

// The environment of the game: `base` with "a_login" and "a_password" from the pair, when there is one.
platform::Environment GameEnvironment(platform::Environment base, const LoginPair* pair);

} // namespace GameCommandLine
