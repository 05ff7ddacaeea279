#pragma once

// The fixed ids of the steps (the answer of IState::GetId of a step's state; all other states answer
// -1, containers the id of their current child) and of their timers (the id each view passes to
// Timer::Create). Steps without a timer: locale, preferences, launcher update, patch apply.

namespace StateId {
inline constexpr int kNone = -1;
inline constexpr int kPatchesRequest = 123;
inline constexpr int kPatchesDownload = 234;
inline constexpr int kFullCheck = 345;
inline constexpr int kCheckFullVersion = 355;
inline constexpr int kRipRequest = 456;
inline constexpr int kRipDownload = 567;
inline constexpr int kInitialCheck = 789;
inline constexpr int kLauncherDownloadTorrent = 40123;
inline constexpr int kLauncherDownloadFiles = 40234;
inline constexpr int kSysPZDownload = 41234;
} // namespace StateId

namespace TimerId {
inline constexpr int kFullCheck = 1;
inline constexpr int kPatchesDownload = 2;
inline constexpr int kInitialCheck = 3;
inline constexpr int kPatchesRequest = 3;
inline constexpr int kRepair = 4;
inline constexpr int kRipDownload = 5;
inline constexpr int kRipRequest = 6;
inline constexpr int kGlobalOverride = 7;
inline constexpr int kGameWatch = 7;
inline constexpr int kCheckFullVersion = 10;
inline constexpr int kFastCheck = 20;
inline constexpr int kCheckAttributes = 200;
inline constexpr int kSysPZRun = 708;
inline constexpr int kSysPZInstall = 709;
inline constexpr int kLauncherDownloadTorrent = 718;
inline constexpr int kSysPZDownload = 728;
inline constexpr int kGamePortalProgress = 771;
inline constexpr int kLauncherDownloadFiles = 1718;
} // namespace TimerId
