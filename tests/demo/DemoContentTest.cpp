// The demo server's extra content read back by the launcher's own readers: the override's rule, the rip
// as the rip download would see it, and the launcher release as the self-update's check takes it.

#include "demo/DemoContent.h"

#include "basic/StrProc.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/UserStoreFixture.h"
#include "launcher/transfer/Torrent.h"
#include "launcher/update/override/GlobalOverride.h"
#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"
#include "support/LauncherRelease.h"
#include "support/PageProbe.h"
#include "support/PublisherFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::PublisherFixture;
using testing_support::TempDir;

// Gives each test its own publisher with a running server, since the torrents and the status page
// contain the server's address. Tests publish what they need and read it back from the publisher's
// folders.
class DemoContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test dereferences the still
        // empty `publisher`.
        if (!testing_support::HasDevelopmentKey())
            GTEST_SKIP() << "no development key to sign the version files with";
        publisher.emplace(dir / "publisher");
        publisher->StartServer();
    }

    // Reads from the patch server's folder on disk, not over HTTP, so `relative` is the same path
    // that WriteServed was given.
    std::string Served(const std::string& relative) const {
        return TempDir::read(publisher->patchServerFolder() / relative);
    }

    // Declared before `publisher` and therefore destroyed after it: the publisher works in a
    // folder below this one until its own end.
    TempDir dir;
    // Optional because it can only be built in SetUp, once the key is known to be there.
    std::optional<PublisherFixture> publisher;
};

TEST_F(DemoContentTest, OverrideHoldsOneRuleTheLauncherAccepts) {
    demo::PublishOverride(*publisher);
    const std::string bytes = Served("GlobalCFG.xdb");
    Strong<GOverride::GlobalOverride> loaded = GOverride::LoadGlobalOverride(bytes.data(), bytes.size(), 1);
    ASSERT_TRUE(loaded);
    // An assertion rather than an expectation, because the next line takes element 0. The same
    // holds for the rule's values below.
    ASSERT_EQ(loaded->GetSettings().size(), 1u);
    const GOverride::OverrideRule& rule = loaded->GetSettings()[0];
    EXPECT_EQ(std::string(rule.name.c_str()), demo::kOverrideSetting);
    EXPECT_EQ(rule.type, GOverride::OverrideRule::kNumber);
    ASSERT_EQ(rule.values.size(), 1u);
    // The loaded value is a wide string, so it is converted before it is compared with the narrow
    // constant.
    EXPECT_EQ(std::string(StrProc::ToAnsi(rule.values[0].value).c_str()), demo::kOverrideValue);
    EXPECT_EQ(rule.values[0].max_percent, 100);
    EXPECT_TRUE(loaded->GetHardSettings().empty());
    EXPECT_TRUE(loaded->GetSoftSettings().empty());

    // What the player's settings show once the launcher has applied it.
    step_test::UserStoreFixture store;
    // The store has to exist before the rule is applied, so that the change lands in it. The saved
    // text must then contain "sys_pz_interval = 7".
    EXPECT_TRUE(loaded->Apply());
    EXPECT_TRUE(store.SavedHas(std::string(demo::kOverrideSetting) + " = " + demo::kOverrideValue))
        << store.Saved();
}

// Checks the torrent's list of names and the mirror's bytes separately, since the listing gives
// names only.
TEST_F(DemoContentTest, RipIsTheNewestReleaseWhole) {
    const fs::path torrent = demo::PublishRip(*publisher);
    const std::string newest = publisher->options().versions.back();
    EXPECT_EQ(Served("rip/game.version"),
              TempDir::read(publisher->release(newest) / "Profiles/game.version"));

    nstl::vector<nstl::string> listed;
    ASSERT_TRUE(ListTorrentFiles(StrProc::ToWide(nstl::string(torrent.string().c_str())), listed));
    std::vector<std::string> names;
    for (const nstl::string& name : listed)
        names.push_back(name.c_str());
    // Both lists are sorted because the torrent's order need not be that of ReleaseFiles.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const std::string& path : publisher->ReleaseFiles(newest)) {
        // Names in the torrent begin with the content folder's own name, so a game file appears as
        // "Talvor-rip/" followed by its path in the release.
        expected.push_back(std::string(demo::kRipFolder) + "/" + path);
        EXPECT_EQ(TempDir::read(publisher->mirror() / demo::kRipFolder / path),
                  publisher->ReleaseFile(newest, path))
            << path;
    }
    std::sort(expected.begin(), expected.end());
    // Comparing whole lists also catches extra entries, such as a version file that slipped into
    // the rip's folder.
    EXPECT_EQ(names, expected);
}

TEST_F(DemoContentTest, LauncherReleasePassesTheDownloadCheck) {
    // 5000 filler bytes stand for the program. The mark 99.0 lies well above the 1.0 passed in the
    // bounds below.
    const fs::path program =
        dir.write("program", testing_support::WithVersionMark(std::string(5000, 'L'), "99.0"));
    demo::PublishLauncher(*publisher, program);
    const fs::path bin = publisher->mirror() / "bin";
    EXPECT_EQ(TempDir::read(bin / "Launcher.exe"), TempDir::read(program));
    // The check uses the public key built into the game's code, so kGenuine also shows that the
    // version file was signed with the matching private key.
    EXPECT_EQ(CheckDownloadedLauncher(nstl::string(bin.string().c_str()),
                                      nstl::string((bin / "Launcher.exe").string().c_str()),
                                      Game::BuiltInPublicKey(), DownloadedLauncherBounds{"", "1.0"}),
              DownloadedLauncherVerdict::kGenuine);

    nstl::vector<nstl::string> listed;
    ASSERT_TRUE(ListTorrentFiles(
        StrProc::ToWide(nstl::string((publisher->patchServerFolder() / "Launcher.torrent").string().c_str())),
        listed));
    std::vector<std::string> names;
    for (const nstl::string& name : listed)
        names.push_back(name.c_str());
    std::sort(names.begin(), names.end());
    // The order is by byte value: the capital "L" sorts before the small "g".
    EXPECT_EQ(names, (std::vector<std::string>{"bin/Launcher.exe", "bin/game.version"}));
}

// Every frame of the launcher's page finds the publisher's page at the address its locale names, taken to
// the site the installation's settings name, as the page does (the address's path below the site).
TEST_F(DemoContentTest, SiteHoldsAPageForEveryFrameAddressOfThePagesLocales) {
    const std::string site = demo::PublishSite(*publisher);
    EXPECT_EQ(site, publisher->BaseUrl() + "/" + demo::kSiteFolder + "/");
    for (const char* locale : {"rus", "eng"}) {
        for (const char* key :
             {"newsURL", "pzAdvURL", "patchnotesURL", "serverstatusURL", "licenseURL", "registrationURL"}) {
            // Names the locale and key in any failure below, which the shared assertions couldn't
            // tell apart otherwise.
            SCOPED_TRACE(std::string(locale) + " " + key);
            const std::string address = testing_support::PageProbe::LocaleText(locale, key);
            const std::size_t origin = address.find('/', address.find("://") + 3);
            ASSERT_NE(origin, std::string::npos) << address;
            // The slash itself must be dropped: joining a path that starts with one would discard
            // the site folder on the left.
            const fs::path page = publisher->site() / demo::kSiteFolder / address.substr(origin + 1);
            const std::string text = TempDir::read(page);
            // Converting to std::string compares the text of `locale`; two plain pointers would be
            // compared by address.
            EXPECT_NE(text.find("<html lang=\"" + std::string(locale == std::string("rus") ? "ru" : "en")),
                      std::string::npos)
                << page;
            EXPECT_NE(text.find("background:"), std::string::npos) << "a page paints its own background";
        }
    }
    // The sign-up page reports its load, which opens the page's sign-up tab.
    EXPECT_NE(TempDir::read(publisher->site() / demo::kSiteFolder / "registration.html")
                  .find("postMessage('app:7835@registration')"),
              std::string::npos);
}

// ClientForge copies a client only when its critical files are there; the demo's installation is a client
// it can copy once scripts/run-launcher has put the launcher into its "bin" folder.
TEST(DemoReleases, HoldEveryFileClientForgeRequiresOfAClient) {
    // This test has no fixture class, so it makes the key check itself before it builds a
    // publisher.
    if (!testing_support::HasDevelopmentKey())
        GTEST_SKIP() << "no development key to sign the version files with";
    std::istringstream list(TempDir::read(CLIENTFORGE_CRITICAL_LIST));
    std::vector<std::string> required;
    for (std::string line; std::getline(list, line);) {
        std::string path;
        // Brings each entry to one form: backslashes become "/", leading separators and whitespace
        // go, letters become small. "\Bin\ZLIB1.dll" turns into "bin/zlib1.dll". A carriage return
        // at the line's end counts as whitespace and goes too.
        for (const char c : line) {
            if (c == '\\' || c == '/')
                path += path.empty() ? "" : "/";
            else if (!std::isspace(static_cast<unsigned char>(c)))
                path += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!path.empty())
            required.push_back(path);
    }
    // Without a lower limit, an empty list would leave the loops below nothing to check and the
    // test would pass.
    ASSERT_GE(required.size(), 5u);

    TempDir dir;
    testing_support::PublisherOptions options;
    // Must be set before the publisher is constructed, since the options are handed over there.
    options.commonFiles = demo::ClientLibraries();
    const PublisherFixture publisher(dir / "publisher", options);
    for (const std::string& version : options.versions) {
        // Starts with the two files ReleaseFiles doesn't supply: the launcher, which the script
        // adds, and the version file. Both are in small letters to match the normalised list.
        std::set<std::string> held = {"bin/launcher.exe", "profiles/game.version"};
        // Taken by value because the transform below changes it in place.
        for (std::string path : publisher.ReleaseFiles(version)) {
            std::transform(path.begin(), path.end(), path.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            held.insert(path);
        }
        for (const std::string& path : required)
            EXPECT_TRUE(held.count(path)) << version << " lacks " << path;
        // The set above comes from names alone; this looks for one of the libraries on disk in the
        // release's folder.
        EXPECT_TRUE(fs::is_regular_file(publisher.release(version) / "bin/zlib1.dll")) << version;
    }
}

} // namespace
