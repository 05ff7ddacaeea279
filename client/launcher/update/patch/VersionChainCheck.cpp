/*
 * Walks the patches in list order with the last accepted version carried along, and gives up at
 * the first one that does not rise, does not load under the key or names another version.
 */
#include "launcher/update/patch/VersionChainCheck.h"

#include "basic/StrProc.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/VersionCompare.h"

bool IsSignedRisingChain(const MultiPatch& patchSet, const nstl::wstring& fromVersion,
                         std::span<const std::uint8_t> publicKey) {
    if (patchSet.patches.empty())
        return false;
    nstl::string previous = StrProc::ToAnsi(fromVersion);
    for (const PatchDescription& description : patchSet.patches) {
        const nstl::string version = StrProc::ToAnsi(description.version);
        // Equal versions compare as 0, so a repeated one is refused too, before its file is read.
        if (description.gameVersionFile.empty() || CompareVersions(version, previous) <= 0)
            return false;
        const Strong<Game::IGameVersion> model =
            Game::LoadGameVersion5("", StrProc::ToAnsi(description.gameVersionFile), 0, publicKey);
        if (!model || !(model->GetVersion() == description.version))
            return false;
        previous = version;
    }
    return true;
}
