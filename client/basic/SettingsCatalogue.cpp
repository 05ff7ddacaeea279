#include "basic/SettingsCatalogue.h"

#include "basic/GlobalVar.h"

// Every setting of the launcher, defined here once. The modules that read or write a setting bind
// to it by name, so a setting's default and store are decided in one place.

namespace {

using Global::Bool;
using Global::Double;
using Global::WString;

// ---- the player's store, "Personal/Global.cfg" ----

// Stored for the game; the launcher itself does not act on it.
Bool gUseCrashReport("use_crash_report", true, GetUserStorage());
// At start, hand the start over to the portal client.
Bool gUsePlayhallStart("use_playhall_start", false, GetUserStorage());
WString gLocalization("localization", u"", GetUserStorage());
WString gLauncherLogin("launcherLogin", u"", GetUserStorage());
WString gScreenshotDir("screenshot_dir", u"../Personal/Screenshots/", GetUserStorage());
// The installation has been confirmed to be a complete full version.
Bool gFullVersionConfirmed("full_version_confirmed", false, GetUserStorage());

// The preferences panel. The launcher only stores these; their meaning is the game's.
Bool gGfxFullScreen("gfxFullScreen", false, GetUserStorage());
WString gGfxResolution("gfxResolution", u"1280x1024", GetUserStorage());
Bool gUseMoveByClick("use_move_by_click", true, GetUserStorage());
Bool gMuteAll("muteAll", false, GetUserStorage());
Bool gGfxAutoDetect("gfxAutoDetect", true, GetUserStorage());
Double gGfxSystemSpec("gfxSystemSpec", 0, GetUserStorage());
Bool gGfxSystemSpecPartial("gfxSystemSpecPartial", false, GetUserStorage());
Double gGfxTextureMip("gfx_texture_mip", 0, GetUserStorage());
Double gLauncherPatchSaveSize("launcherPatchSaveSize", 1000, GetUserStorage());
Bool gFullUpdates("full_updates", false, GetUserStorage());
Bool gDownloadOnlyRequestedPacks("download_only_requested_packs", false, GetUserStorage());
Bool gPrepatchDownload("prepatch_download", false, GetUserStorage());
Bool gDownloadFullBackground("download_full_background", false, GetUserStorage());

// Pre-patch downloads: speed limits while the game is active and while it runs, and the state.
Double gPrepatchLimitActive("prepatch_limit_active", 20, GetUserStorage());
Double gPrepatchLimitRun("prepatch_limit_run", 100, GetUserStorage());
WString gPrepatchReady("prepatch_ready", u"", GetUserStorage());

// The global override: Adler-32 of the last applied file (as a signed 32-bit value) and the soft
// rules already applied.
Double gOverrideHashAddler("override_hash_addler", 2147483647, GetUserStorage());
WString gSoftHashAddler("soft_hash_addler", u"", GetUserStorage());

// The portal-client offer: transition mode, interval in days and the date it is skipped until.
Double gSysPzTransition("sys_pz_transition", 0, GetUserStorage());
Double gSysPzInterval("sys_pz_interval", 0, GetUserStorage());
Double gSysPzSkipDate("sys_pz_skip_date", 0, GetUserStorage());

// ---- the installation's server settings, "Profiles/Launcher.cfg" ----

WString gHostIp("hostIP", u"127.0.0.1", GetHostStorage());
WString gHostPath("hostPath", u"/patch/", GetHostStorage());
Double gHostPort("hostPort", 9326, GetHostStorage());
// "patch" selects the patch server kind 1, any other text kind 2.
WString gHostType("hostType", u"http", GetHostStorage());
// Milliseconds.
Double gHostTimeout("hostTimeout", 30000, GetHostStorage());
// When not empty, the server list's address in place of the one the page's locale data gives.
WString gChnSrvlistUrl("chnSrvlistUrl", u"", GetHostStorage());
// When not empty, the publisher's site the page's frames (news, patch notes, licence, ...) come from
// in place of the addresses of the page's locale data: an installation on a closed network, or a
// demo, serves them itself.
WString gMainSite("mainSite", u"", GetHostStorage());
// The torrent sessions' network: the address and first port they listen on (the next ten ports are
// tried when it is taken; 0 lets the system choose), the services that reach beyond the publisher's
// own servers, and the HTTP mirrors used as web seeds (';'-separated base URLs; empty: the built-in
// list). An installation on a closed network, or a test, switches the services off.
WString gTorrentListenAddress("torrentListenAddress", u"0.0.0.0", GetHostStorage());
Double gTorrentListenPort("torrentListenPort", 6968, GetHostStorage());
Bool gTorrentDht("torrentDht", true, GetHostStorage());
Bool gTorrentLocalDiscovery("torrentLocalDiscovery", true, GetHostStorage());
Bool gTorrentPortMapping("torrentPortMapping", true, GetHostStorage());
WString gTorrentMirrors("torrentMirrors", u"", GetHostStorage());

// ---- for this run only ----

Double gPlayhallProjectId("playhall_project_id", 0, GetTransientStorage());
Bool gPlayhallProjectIdAutoDetect("playhall_project_id_auto_detect", true, GetTransientStorage());
// Behave as if the portal client were present.
Bool gFakePlayhall("fakePlayhall", false, GetTransientStorage());
// Bytes per second, for the torrent sessions.
Double gUploadLimit("uploadLimit", 1048576, GetTransientStorage());
// Log the patch download's speed-limit decisions.
Bool gLogEnabled("logEnabled", false, GetTransientStorage());

constexpr const char* kGameConfigFiles[Settings::kGameConfigFileCount] = {"user.cfg.bak", "global.cfg",
                                                                          "social.cfg", "user.cfg"};

} // namespace

namespace Settings {

const char* const* GetGameConfigFiles() {
    return kGameConfigFiles;
}

} // namespace Settings
