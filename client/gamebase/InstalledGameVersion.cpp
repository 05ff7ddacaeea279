#include "gamebase/InstalledGameVersion.h"

#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/VersionCompare.h"
#include "gamebase/VersionFloor.h"

namespace Game {

Strong<IGameVersion> LoadInstalledGameVersion(int format, const nstl::string& root, const nstl::string& file,
                                              std::span<const std::uint8_t> publicKey) {
    Strong<IGameVersion> model =
        format == 5 ? LoadGameVersion5(root, file, 0, publicKey) : CreateGameVersion(format, root, file, 0);
    if (!model)
        return nullptr;
    VersionFloor floor(root);
    const nstl::string version = StrProc::ToAnsi(model->GetVersion());
    // The publisher's own older file verifies as well as the current one; only the record of what this
    // installation already held tells it from a step back.
    if (CompareVersions(version, floor.Recorded()) < 0)
        return nullptr;
    // A floor that cannot be written leaves the installation as protected as before it existed.
    floor.Raise(version);
    return model;
}

} // namespace Game
