/*
 * Holds the process-wide parameters object and the version loader, and fetches the game version
 * and the handed-over key on demand.
 */
#include "launcher/step/AppParams.h"

#include "basic/GlobalHolder.h"
#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "platform/Environment.h"

#include <optional>
#include <string>

namespace {

GlobalHolder<AppParams>& Holder() {
    static GlobalHolder<AppParams> holder;
    return holder;
}

GameVersionLoader& Loader() {
    static GameVersionLoader loader = nullptr;
    return loader;
}

} // namespace

AppParams* GetAppParams() {
    return Holder().Get();
}

void SetAppParams(AppParams* params) {
    Holder().Set(params);
}

void SetGameVersionLoader(GameVersionLoader loader) {
    Loader() = loader;
}

Strong<Game::IGameVersion> AppParams::GetGameVersion() {
    // Only a loaded model is kept. A null result leaves the member empty, so the next call tries
    // again, for example after the version file has appeared.
    if (!gameVersion && Loader() != nullptr)
        gameVersion = Loader()(Game::kGameVersionFormat, rootPath, versionFilePath);
    return gameVersion;
}

nstl::wstring TakeHandedOverAuthKey() {
    // Taking removes the variable, so a second call gives an empty key.
    const std::optional<std::string> key = platform::TakeProcessVariable(kAuthKeyVariable);
    return key ? StrProc::ToWide(key->c_str(), key->size()) : nstl::wstring();
}
