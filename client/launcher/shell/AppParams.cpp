/*
 * Keeps the launcher's process-wide parameters, version loader and auth key in function-local
 * statics, each built on first use.
 */
#include "launcher/shell/AppParams.h"

#include "basic/GlobalHolder.h"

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

Strong<RefCounter> AppParams::GetGameVersion() {
    // The version is loaded on the first request and then kept; a null result is tried again next
    // time.
    if (!gameVersion && Loader() != nullptr)
        gameVersion = Loader()(kGameVersionFormat, rootPath, versionFilePath);
    return gameVersion;
}

nstl::wstring& AuthKey() {
    static nstl::wstring key;
    return key;
}
