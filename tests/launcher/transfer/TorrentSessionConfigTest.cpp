/*
 * Checks how launcher settings turn into a torrent session set-up. A case hands configuration text
 * to `Load`, which stores it in a temporary profile, loads that into the host configuration
 * storage and builds the set-up from what was loaded. The values live in global variables that
 * outlast a case, so `TearDown` puts the defaults back.
 */
#include "launcher/transfer/TorrentSessionConfig.h"

#include "basic/GlobalRegistrator.h"
#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// Each case loads an installation's "Launcher.cfg" and reads the session set-up the download steps use.
class ConfiguredSessionConfigTest : public testing::Test {
protected:
    // Without this reset, a port or mirror list loaded by one case would still be in force in the
    // next, and the case without settings would fail depending on the order of the run.
    void TearDown() override {
        SetGlobalVarValue("torrentListenAddress", Global::Value(u"0.0.0.0"));
        SetGlobalVarValue("torrentListenPort", Global::Value(6968));
        for (const char* name : {"torrentDht", "torrentLocalDiscovery", "torrentPortMapping"})
            SetGlobalVarValue(name, Global::Value(true));
        SetGlobalVarValue("torrentMirrors", Global::Value(u""));
    }

    // A failed load is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    TorrentSessionConfig Load(const std::string& text) {
        TempDir root;
        const auto file = root.write("Profiles/Launcher.cfg", text);
        EXPECT_TRUE(GetHostConfigStorage().LoadFile(nstl::string(file.string().c_str())));
        return ConfiguredSessionConfig();
    }
};

TEST_F(ConfiguredSessionConfigTest, WithoutSettingsTheShippedNetworkAndThePublishersMirrorsAreUsed) {
    const TorrentSessionConfig config = Load("hostIP = \"127.0.0.1\"\r\n");
    EXPECT_EQ(config.listenAddress, "0.0.0.0");
    EXPECT_EQ(config.listenPortFirst, 6968);
    EXPECT_EQ(config.listenPortLast, 6978);
    EXPECT_TRUE(config.enableDht);
    EXPECT_TRUE(config.enableLsd);
    EXPECT_TRUE(config.enableUpnp);
    EXPECT_TRUE(config.enableNatPmp);
    EXPECT_EQ(config.webSeeds, (std::vector<std::string>{"http://mirror1.talvor-online.example/",
                                                         "http://mirror2.talvor-online.example/"}));
}

TEST_F(ConfiguredSessionConfigTest, AClosedNetworkSwitchesTheOutsideServicesOffAndNamesItsOwnMirrors) {
    // One port mapping setting governs both UPnP and NAT-PMP. Port 0 gives the range 0 to 0, not 0
    // to 10, and the empty piece between the two semicolons is dropped.
    const TorrentSessionConfig config =
        Load("torrentListenAddress = \"127.0.0.1\"\r\ntorrentListenPort = 0\r\ntorrentDht = false\r\n"
             "torrentLocalDiscovery = false\r\ntorrentPortMapping = false\r\n"
             "torrentMirrors = \"http://127.0.0.1:8080/;;http://127.0.0.1:8081/\"\r\n");
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_EQ(config.listenPortFirst, 0);
    EXPECT_EQ(config.listenPortLast, 0);
    EXPECT_FALSE(config.enableDht);
    EXPECT_FALSE(config.enableLsd);
    EXPECT_FALSE(config.enableUpnp);
    EXPECT_FALSE(config.enableNatPmp);
    EXPECT_EQ(config.webSeeds,
              (std::vector<std::string>{"http://127.0.0.1:8080/", "http://127.0.0.1:8081/"}));
}

TEST_F(ConfiguredSessionConfigTest, PortsOutsideTheirRangeLetTheSystemChooseAndTheRangeEndsAtTheLastPort) {
    struct Case {
        const char* line;
        int first;
        int last;
    };
    // The range normally ends ten ports above the first: 7000 gives 7010. From 65530 that would be
    // 65540, so it is cut at 65535.
    const Case cases[] = {
        {"torrentListenPort = -5\r\n", 0, 0},
        {"torrentListenPort = 70000\r\n", 0, 0},
        {"torrentListenPort = 65530\r\n", 65530, 65535},
        {"torrentListenPort = 7000\r\n", 7000, 7010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TorrentSessionConfig config = Load(c.line);
        EXPECT_EQ(config.listenPortFirst, c.first);
        EXPECT_EQ(config.listenPortLast, c.last);
    }
}

} // namespace
