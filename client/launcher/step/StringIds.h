#pragma once

// The entries of the launcher's string table (StringTable.h), each under its one name. Code names an
// entry only through these; the table itself is keyed by them.

namespace StringId {

// The main window.
inline constexpr int kVersionTitle = 128;     // the title with the version in place of its "%s"
inline constexpr int kGameTitle = 172;        // the game's name: window titles, message box captions
inline constexpr int kMainClientHeight = 145; // the main page's size in pixels
inline constexpr int kMainClientWidth = 146;
inline constexpr int kMainDialogName = 150; // where the main window's position is kept
inline constexpr int kPageFailedMessage = 151;
inline constexpr int kMainDragWidth = 300; // the strip of the page that drags the captionless window
inline constexpr int kMainDragHeight = 301;

// Programs and files of the installation.
inline constexpr int kDiagnosticsTool = 129;
inline constexpr int kGameProgram = 130;
inline constexpr int kLauncherVersion = 131; // the launcher's own version text
inline constexpr int kVersionFilePath = 134;
inline constexpr int kUserConfigPath = 135;
inline constexpr int kUnwatchedStart = 136; // "false": the game's starts are watched
inline constexpr int kPatchesFolder = 137;
inline constexpr int kHostConfigPath = 138;
inline constexpr int kJobFileName = 139;
inline constexpr int kApplierName = 140;
inline constexpr int kGameRoot = 144;
inline constexpr int kLauncherTempFolder = 183;
inline constexpr int kFirstPartSuffix = 205; // the name suffix of a patch's first, optional part

// The patch server and what the launcher fetches from it.
inline constexpr int kHostName = 141;
inline constexpr int kHostPort = 142;
inline constexpr int kMirrors = 147; // the web seeds, ';'-separated base addresses
inline constexpr int kHostPath = 167;
inline constexpr int kPatchesHistoryFile = 168;
inline constexpr int kCurrentVersionFile = 169;
inline constexpr int kLauncherTorrent = 170;
inline constexpr int kAcceptedOverrideVersion = 173;
inline constexpr int kGlobalOverrideFile = 174;

// Messages of the start-up checks.
inline constexpr int kJobFileLockedMessage = 132;
inline constexpr int kNoRightsMessage = 143;
inline constexpr int kOldEngineMessage = 148;
inline constexpr int kNetworkDriveMessage = 149;
inline constexpr int kHashInPathMessage = 159;

// The firewall rule and its dialogs.
inline constexpr int kFirewallRuleName = 152;
inline constexpr int kFirewallRuleGroup = 153;
inline constexpr int kFirewallRuleDescription = 154;
inline constexpr int kFirewallClientWidth = 155;
inline constexpr int kFirewallQuestionHeight = 156;
inline constexpr int kFirewallQuestionDialogName = 157;
inline constexpr int kAskBeforeAddingRule = 158; // empty: the rule is made without asking
inline constexpr int kFirewallDragWidth = 315;
inline constexpr int kFirewallDragHeight = 317;
inline constexpr int kFirewallExplanationDialogName = 334;
inline constexpr int kFirewallExplanationHeight = 551;

// The manual patch.
inline constexpr int kManualPatchTitle = 160;
inline constexpr int kManualPatchFilterName = 161;
inline constexpr int kManualPatchWrongSource = 162;
inline constexpr int kManualPatchBeyondServer = 163;
inline constexpr int kManualPatchFolderIncomplete = 164;
inline constexpr int kManualPatchConfirm = 165;

// The portal client and its loader.
inline constexpr int kPortalKorvelIni = 175;
inline constexpr int kPortalLightIni = 176;
inline constexpr int kLoaderHost = 177;
inline constexpr int kLoaderBasePath = 178;
inline constexpr int kLoaderName = 179;
inline constexpr int kGupFolder = 181;
inline constexpr int kPortalClientName = 182; // the client's entry name and lock name
inline constexpr int kDefaultPortalGameId = 600;

} // namespace StringId
