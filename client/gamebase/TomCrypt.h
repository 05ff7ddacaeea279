#pragma once

// LibTomCrypt with LibTomMath as its big-number provider. Include this instead of <tomcrypt.h>.

#ifndef LTM_DESC
#define LTM_DESC
#endif
#include <tomcrypt.h>

namespace Game {

// Installs LibTomMath as the big-number provider and registers the MD5 and SHA-256 hashes and the "sprng"
// random source, once per process; safe to call from any thread.
void InitTomCrypt();

} // namespace Game
