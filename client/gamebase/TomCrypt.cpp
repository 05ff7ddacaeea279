/*
 * Fills LibTomCrypt's process-wide tables once; a concurrent caller waits until that is done.
 */
#include "gamebase/TomCrypt.h"

#include <mutex>

namespace Game {

void InitTomCrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        ltc_mp = ltm_desc;
        register_hash(&md5_desc);
        register_hash(&sha256_desc);
        register_prng(&sprng_desc);
    });
}

} // namespace Game
