#pragma once

// The numbers of the page's commands ("app:" number ["@" argument]), each under its one name. The
// page's scripts send them; the main dialog, the root of the state tree and the steps under it take
// them. A number keeps its name wherever it is taken: a container that answers the command that
// created it, or a step that answers a command of another road, takes it under the same name.
// docs/architecture.md lists them with their senders and takers.

namespace PageCommand {

// The main dialog's own (HTMLViewer). The window's close arrives as kExit too.
inline constexpr int kPageReady = 666; // the page's answer to "AppReady"
inline constexpr int kExit = 1002;     // offered to the state tree first, so that the steps stop their work
inline constexpr int kSafeRestart = 1004;
inline constexpr int kMinimize = 2001;
inline constexpr int kTerminate = 10002;

// The main state's own.
inline constexpr int kReleaseActivity = 0;
inline constexpr int kLocale = 10;
inline constexpr int kChinaServerList = 11;
inline constexpr int kReserveChannel = 12; // also from frames of other documents
inline constexpr int kPrefs = 20;
inline constexpr int kStartInstalledLauncher = 26;
inline constexpr int kFirewallPanel = 2000;
inline constexpr int kSysPZSkipDate = 3703;
inline constexpr int kDiagnosticsTool = 3800;
inline constexpr int kFrameLoad = 7835; // also from frames of other documents
inline constexpr int kSetLogin = 9000;

// The activities the main state creates under its activity key: single steps...
inline constexpr int kLauncherUpdate = 25;
inline constexpr int kFastCheck = 40;
inline constexpr int kGame = 70;
inline constexpr int kGlobalOverride = 1010;
// ...and the flow containers, which then take the same command themselves.
inline constexpr int kFullCheck = 50;          // the repair road; its full check
inline constexpr int kFullCheckFull = 501;     // the same over every record
inline constexpr int kFullCheckMinimum = 502;  // the same over the minimum set
inline constexpr int kVersionUpdate = 80;      // the patch road; its initial check
inline constexpr int kLauncherDownload = 2700; // the launcher download; its torrent
inline constexpr int kSysPZRun = 3700;         // the portal client; its start

// The locale step and the preferences step.
inline constexpr int kSetLocale = 100;
inline constexpr int kPrefsReset = 201;
inline constexpr int kPrefsApply = 202;
inline constexpr int kDownloadFull = 5000;

// The patch road (VersionUpdateState); the game step takes kPatchesDownload for the next version's
// patches.
inline constexpr int kPatchesRequest = 30;
inline constexpr int kCheckAttributes = 45;
inline constexpr int kPatchesDownload = 300;
inline constexpr int kCheckFullVersion = 500;
inline constexpr int kApplyDownloaded = 3000;
inline constexpr int kApplyManually = 3001;

// The repair road (VersionRepairState, its repair step); the game step takes kRipDownload for the
// full version's files.
inline constexpr int kVersionFileRepair = 6;
inline constexpr int kRipRequest = 60;
inline constexpr int kRipDownload = 600;
inline constexpr int kRepairRetry = 800;
inline constexpr int kRepair = 6000;
inline constexpr int kRepairGiveUp = 8000;

// The game step.
inline constexpr int kFutureUpdateRequest = 31;
inline constexpr int kPortalDownload = 77;
inline constexpr int kRunGame = 700;
inline constexpr int kEPayUpdate = 770;
inline constexpr int kFullVersionRequest = 4001;
inline constexpr int kFinishFullInstall = 4002;

// The launcher download and the portal client (LauncherDownloadState, SysPZState).
inline constexpr int kLauncherDownloadFiles = 2701;
inline constexpr int kRunDownloadedLauncher = 2702;
inline constexpr int kSysPZDownload = 3701;
inline constexpr int kSysPZInstall = 3702;

} // namespace PageCommand

// The firewall dialogs' page: its own command set, which shares kLocale, kPageReady and kExit with the
// main page and adds the player's consent.
namespace FirewallPageCommand {

inline constexpr int kAgree = 77;

} // namespace FirewallPageCommand
