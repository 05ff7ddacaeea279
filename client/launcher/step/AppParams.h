#pragma once

// The one object that carries the launcher's paths, command-line switches, server address and login to
// every part of the launcher, reached through g_appParams. Filled by the command-line object
// (CommandLineParams) at start-up and read everywhere after that, on the UI thread.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/ServerConfig.h"
#include "nstl/String.h"

class AppParams : public RefCounter {
public:
    bool uac = false;
    bool rip = false;
    nstl::wstring versionFilePath;
    nstl::wstring workPath;
    nstl::wstring patchesPath;
    nstl::wstring rootPath;
    nstl::wstring userConfigPath;
    nstl::wstring screenshotsPath{u"../Personal/Screenshots/"};
    nstl::wstring hostConfigPath;
    nstl::wstring switchPath;
    bool update = false;
    bool reinstall = false;
    bool dropTemp = false;
    nstl::wstring login;
    ServerConfig server;
    nstl::wstring exePath;
    nstl::wstring firewallRuleName;
    nstl::wstring firewallRuleGroup;
    nstl::wstring firewallRuleDescription;
    // The player's auth key: handed over by the launcher that started this one, or given on the command
    // line. Passed on to the patch applier, the game and the launchers this one starts; never written to
    // a log or shown (the page learns only its length).
    nstl::wstring authKey;

    // The current value of the setting "full_version_confirmed".
    bool IsFullVersionConfirmed() const;

    // The installed client's version model, loaded on first request through the loader that the program
    // puts in; null while the load fails (it is tried again on the next call) or no loader is set.
    Strong<Game::IGameVersion> GetGameVersion();
    // Forgets a loaded model, so that the next request loads the version file again.
    void ResetGameVersion() { gameVersion = nullptr; }

    // Writes the login and the screenshot folder into their settings and saves the player's store.
    void SaveLogin();

private:
    Strong<Game::IGameVersion> gameVersion;
};

// Reads the configuration files into the settings and fills the server record and login of the
// parameters from them (the steps of the command line's set-up that need the settings).
void LoadConfiguration(AppParams& params);

// The process-wide parameters; null before start-up has made them.
AppParams* GetAppParams();
void SetAppParams(AppParams* params);
#define g_appParams (GetAppParams())

// Loads the installation's version model: (layout, game root, version file below the root) -> model or
// null. The program puts in the loader of the version file; tests put in models of their own.
using GameVersionLoader = Strong<Game::IGameVersion> (*)(int format, const nstl::wstring& rootPath,
                                                         const nstl::wstring& versionFilePath);
void SetGameVersionLoader(GameVersionLoader loader);

// The variable that hands the auth key to a launcher this one starts (its restart, the downloaded
// launcher): a process's environment is readable by its user alone, its command line by every local
// user. The game and the patch applier still take the key on their command lines.
inline constexpr char kAuthKeyVariable[] = "LAUNCHER_AUTHKEY";
// Takes the key the launcher that started this one handed over out of the process's environment, so
// that no later child inherits it, and gives it (empty when none was handed over). The command line
// starts from it, and a key on the line replaces it. Call it at the start of main, before any thread
// runs.
nstl::wstring TakeHandedOverAuthKey();
