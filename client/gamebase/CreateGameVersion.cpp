/*
 * Picks the loader by layout number: 4 and 5 each go to their own, and another number gives null
 * without opening a file.
 */
#include "gamebase/CreateGameVersion.h"

#include "gamebase/GameVersion4.h"
#include "gamebase/GameVersion5.h"

namespace Game {

Strong<IGameVersion> CreateGameVersion(int format, const nstl::string& root, const nstl::string& file,
                                       int mask) {
    switch (format) {
    case 4:
        return LoadGameVersion4(root, file, mask);
    case 5:
        return LoadGameVersion5(root, file, mask);
    default:
        return nullptr;
    }
}

} // namespace Game
