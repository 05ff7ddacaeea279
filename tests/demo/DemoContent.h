#pragma once

// What the demo server offers beside the patch road, written into a publisher's site/:
//   patch/GlobalCFG.xdb      the publisher's settings override: one harmless rule, kOverrideSetting set to
//                            kOverrideValue in the player's "Personal/Global.cfg" (the portal advert's
//                            interval in days, which matters only while the advert is on, and it is
//                            off; "GlobalOverride.OnSuccess" then names a skip date 7 days on: 604800)
//   patch/rip/full.torrent   the newest release whole (the rip of the repair road), its content below
//   mirror/<kRipFolder>/     and, as patch/rip/game.version, that release's signed version file
//   patch/Launcher.torrent   a launcher release, its "bin" folder below mirror/bin/: the program and a
//                            version file of the newest release (or of an older one the publisher
//                            released the program with) with the program in it, signed, which the
//                            self-update installs as the installation's own
//   launcher/...             the publisher's pages the launcher's frames show (see PublishSite)
// The torrents name the server's tracker and mirror, so they are written once the server runs.

#include "support/PublisherFixture.h"

#include <filesystem>
#include <map>
#include <string>

namespace demo {

inline constexpr const char* kOverrideSetting = "sys_pz_interval";
inline constexpr const char* kOverrideValue = "7";
inline constexpr const char* kRipFolder = "Talvor-rip";

// The pages of the publisher's site that the launcher's frames show, one for each address of the
// page's locales (news, the portal advert, patch notes, server status, licence, sign-up): the Russian
// locale's below kSiteFolder, the English one's below kSiteFolder/en/, each at the path its address
// names. A page speaks its locale's language; the news, the advert and the sign-up page report their
// load as the publisher's do. After StartServer (the status page names the server). Answers the site's
// address, which the installation's settings name as "mainSite".
inline constexpr const char* kSiteFolder = "launcher";
std::string PublishSite(const testing_support::PublisherFixture& publisher);

// The libraries a client must hold before ClientForge copies it, as small stand-ins that every demo
// release carries in its "bin" folder ('/'-separated path -> bytes).
std::map<std::string, std::string> ClientLibraries();

// The override document, to the patch server's folder.
void PublishOverride(const testing_support::PublisherFixture& publisher);

// The rip's content (the newest release without its version file) below mirror/, its version file and
// its torrent; after StartServer. Answers the torrent's file.
std::filesystem::path PublishRip(const testing_support::PublisherFixture& publisher);

// The launcher release of `program` below mirror/bin/ and its torrent; after StartServer. Its version
// file describes the game release `gameVersion` (the newest when empty) with the program in it. Answers
// the torrent's file.
std::filesystem::path PublishLauncher(const testing_support::PublisherFixture& publisher,
                                      const std::filesystem::path& program,
                                      const std::string& gameVersion = {});

} // namespace demo
