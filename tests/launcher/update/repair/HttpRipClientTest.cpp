#include "launcher/update/repair/HttpRipClient.h"

#include "basic/StrProc.h"
#include "launcher/transfer/BodyLimits.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// Built from the range rather than from a C string, so zero bytes inside a body would be kept and
// compared.
std::string Bytes(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Connects to all three events of the client and notes them in one list, in order of arrival. A
// second outcome, or a result followed by an error, therefore makes the comparison with a single
// entry fail.
class Listener : public RefCounter {
public:
    explicit Listener(IRipServer& client) {
        client.resultEvent.Connect<&Listener::OnResult>(this);
        client.serverErrorEvent.Connect<&Listener::OnServerError>(this);
        client.logicErrorEvent.Connect<&Listener::OnLogicError>(this);
    }
    void OnResult(RipPatchInfo* info) {
        endings.push_back("result");
        // Held by a strong reference, so the tests can still read the result after the event has
        // returned.
        result = info;
    }
    void OnServerError(int code) { endings.push_back("server " + std::to_string(code)); }
    void OnLogicError(int code) { endings.push_back("logic " + std::to_string(code)); }

    std::vector<std::string> endings;
    Strong<RipPatchInfo> result;
};

// Builds a history document that is complete by default. Passing an empty string leaves the
// element in place but without a value, which is how the tests leave out one name at a time.
std::string History(const std::string& rip, const std::string& version,
                    const std::string& installer = "r.exe") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base><ripTorrentFile>" + rip +
           "</ripTorrentFile><versionFile>" + version + "</versionFile><repairInstallerFile>" + installer +
           "</repairInstallerFile><oldVersionNumber>1.0.0</oldVersionNumber></Base>\r\n";
}

class HttpRipClientTest : public testing::Test {
protected:
    // The log and the site folder are created before the server starts, because it is given both
    // paths on its command line. Tests may then add or replace files while it runs.
    void SetUp() override {
        root.write("log", "");
        std::filesystem::create_directories(root / "site");
        server = StandIn::Start(StandInPath("update_server"),
                                {"--root", (root / "site").string(), "--log", (root / "log").string()});
    }

    // The port is read from the running server, so this may be called only after SetUp has started
    // it. The base path comes before every file name the client requests.
    ServerConfig Config(const std::string& basePath) const {
        ServerConfig config;
        config.host = "127.0.0.1";
        config.basePath = basePath.c_str();
        config.port = server.port();
        config.timeout = 30000;
        return config;
    }

    // Polls until the run has ended (the poll answers false or an outcome arrived and no request is
    // pending); answers the paths the server was asked for, in order.
    std::vector<std::string> Run(HttpRipClient& client, Listener& listener) {
        EXPECT_TRUE(client.Start());
        // Keeps a client that never reports an outcome from hanging the test run; after 60 seconds
        // the loop ends and the caller's comparison fails on an empty list.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (listener.endings.empty() && std::chrono::steady_clock::now() < limit) {
            if (!client.Update(0))
                break;
            std::this_thread::yield();
        }
        // Nothing more may come after the outcome.
        for (int i = 0; i < 50; ++i)
            client.Update(0);
        std::vector<std::string> requests;
        const std::string log = TempDir::read(root / "log");
        // Takes the text between "GET " and the next space: a line with "GET /r.torrent " gives
        // /r.torrent. The whole log is read, so a test that runs several clients has to empty it
        // in between if it compares the paths.
        for (std::size_t at = log.find("GET "); at != std::string::npos; at = log.find("GET ", at + 1))
            requests.push_back(log.substr(at + 4, log.find(' ', at + 4) - at - 4));
        return requests;
    }

    TempDir root;
    StandIn server;
};

// The history names the rip torrent and the version file, while Launcher.torrent is fetched under
// its fixed name. The installer is named too but never requested.
TEST_F(HttpRipClientTest, FetchesTheFourFilesInTurnAndSendsOneResult) {
    root.write("site/base/PatchesHistory.xdb", History("rips/game.torrent", "v/game.version"));
    root.write("site/base/rips/game.torrent", "RIP");
    root.write("site/base/Launcher.torrent", "LAUNCHER");
    root.write("site/base/v/game.version", "VERSION");
    Strong<HttpRipClient> client = HttpRipClient::Create(Config("/base/"));
    Strong<Listener> listener(new Listener(*client));

    EXPECT_EQ(Run(*client, *listener),
              (std::vector<std::string>{"/base/PatchesHistory.xdb", "/base/rips/game.torrent",
                                        "/base/Launcher.torrent", "/base/v/game.version"}));
    EXPECT_EQ(listener->endings, std::vector<std::string>{"result"});
    ASSERT_TRUE(listener->result);
    // The event passes the object the client itself keeps, not a copy of it.
    EXPECT_EQ(listener->result.Get(), client->GetInfo());
    EXPECT_EQ(Narrow(listener->result->ripTorrentName), "rips/game.torrent");
    EXPECT_EQ(Bytes(listener->result->ripTorrentBytes), "RIP");
    EXPECT_EQ(Narrow(listener->result->launcherTorrentName), "Launcher.torrent");
    EXPECT_EQ(Bytes(listener->result->launcherTorrentBytes), "LAUNCHER");
    EXPECT_EQ(Bytes(listener->result->versionFileBytes), "VERSION");
}

// A body of exactly the permitted size must pass and one byte more must fail. Torrents, the
// version file and the history have separate limits, and exceeding one ends in "server 3", the
// same outcome as a body cut short.
TEST_F(HttpRipClientTest, EachFileIsHeldToTheSizeItsKindCanHave) {
    // The numbers are body sizes in bytes, except that 0 for the history means the plain document
    // without padding. Another history value is the total size, so it has to exceed the length of
    // the document itself.
    const struct {
        const char* name;
        std::uint64_t history, ripTorrent, launcherTorrent, versionFile;
        std::string ending;
    } cases[] = {
        {"every file at its limit", 0, BodyLimit::kTorrent, BodyLimit::kTorrent, BodyLimit::kVersionFile,
         "result"},
        {"history past the limit", BodyLimit::kDocument + 1, 1, 1, 1, "server 3"},
        {"rip torrent past the limit", 0, BodyLimit::kTorrent + 1, 1, 1, "server 3"},
        {"launcher torrent past the limit", 0, 1, BodyLimit::kTorrent + 1, 1, "server 3"},
        {"version file past the limit", 0, 1, 1, BodyLimit::kVersionFile + 1, "server 3"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder and matching base path, limit1 to limit5, so no row can be
        // served files of another.
        const std::string folder = "site/limit" + std::to_string(++n) + "/";
        // A history padded with blanks after its document still reads.
        const std::string history = History("r.torrent", "r.version");
        root.write(folder + "PatchesHistory.xdb",
                   c.history == 0 ? history : history + std::string(c.history - history.size(), ' '));
        root.write(folder + "r.torrent", std::string(c.ripTorrent, 'R'));
        root.write(folder + "Launcher.torrent", std::string(c.launcherTorrent, 'L'));
        root.write(folder + "r.version", std::string(c.versionFile, 'V'));
        Strong<HttpRipClient> client = HttpRipClient::Create(Config("/limit" + std::to_string(n) + "/"));
        Strong<Listener> listener(new Listener(*client));
        Run(*client, *listener);
        EXPECT_EQ(listener->endings, std::vector<std::string>{c.ending});
    }
}

// Each row breaks one link of the chain and lists the requests up to and including the broken one.
// Nothing after it may be asked for.
TEST_F(HttpRipClientTest, AFailureEndsTheChainWhereItHappens) {
    struct Case {
        const char* name;
        std::string history; // empty: absent
        std::map<std::string, std::string> files;
        std::string ending;
        std::vector<std::string> requests;
    };
    const std::map<std::string, std::string> all = {
        {"r.torrent", "RIP"}, {"Launcher.torrent", "L"}, {"r.version", "V"}};
    const Case cases[] = {
        {"no history", "", all, "logic -4", {"/PatchesHistory.xdb"}},
        {"history not XML", "garbage", all, "logic -3", {"/PatchesHistory.xdb"}},
        {"no rip torrent named", History("", "r.version"), all, "logic -3", {"/PatchesHistory.xdb"}},
        {"no version file named", History("r.torrent", ""), all, "logic -3", {"/PatchesHistory.xdb"}},
        {"no installer named",
         History("r.torrent", "r.version", ""),
         all,
         "logic -3",
         {"/PatchesHistory.xdb"}},
        {"rip torrent climbs out",
         History("../r.torrent", "r.version"),
         all,
         "logic -3",
         {"/PatchesHistory.xdb"}},
        {"rip torrent climbs out deeper",
         History("t/../../r.torrent", "r.version"),
         all,
         "logic -3",
         {"/PatchesHistory.xdb"}},
        {"rip torrent absolute",
         History("/etc/r.torrent", "r.version"),
         all,
         "logic -3",
         {"/PatchesHistory.xdb"}},
        {"rip torrent missing",
         History("r.torrent", "r.version"),
         {{"Launcher.torrent", "L"}, {"r.version", "V"}},
         "logic -4",
         {"/PatchesHistory.xdb", "/r.torrent"}},
        {"launcher torrent missing",
         History("r.torrent", "r.version"),
         {{"r.torrent", "RIP"}, {"r.version", "V"}},
         "logic -4",
         {"/PatchesHistory.xdb", "/r.torrent", "/Launcher.torrent"}},
        {"version file fails on the server",
         History("r.torrent", "~status=500/r.version"),
         all,
         "logic -5",
         {"/PatchesHistory.xdb", "/r.torrent", "/Launcher.torrent", "/~status=500/r.version"}},
        {"rip torrent cut short",
         History("~truncate=1/r.torrent", "r.version"),
         all,
         "server 3",
         {"/PatchesHistory.xdb", "/~truncate=1/r.torrent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server runs on across the rows, so the site is rebuilt to keep earlier files from
        // being served, and the log is emptied so that Run sees only the requests of this row.
        std::filesystem::remove_all(root / "site");
        std::filesystem::create_directories(root / "site");
        root.write("log", "");
        if (!c.history.empty())
            root.write("site/PatchesHistory.xdb", c.history);
        for (const auto& [name, content] : c.files)
            root.write("site/" + name, content);
        Strong<HttpRipClient> client = HttpRipClient::Create(Config("/"));
        Strong<Listener> listener(new Listener(*client));
        EXPECT_EQ(Run(*client, *listener), c.requests);
        EXPECT_EQ(listener->endings, std::vector<std::string>{c.ending});
        // What was fetched before the failure must not reach the listener as a partial result.
        EXPECT_FALSE(listener->result);
    }
}

// Backslashes count as separators and a step up cancels the folder before it:
// rips\old/../game.torrent becomes rips/game.torrent. Since this stays inside the base folder it
// is accepted, and the short form is both requested and reported.
TEST_F(HttpRipClientTest, ARipTorrentPathIsRequestedAndKeptCollapsed) {
    root.write("site/PatchesHistory.xdb", History("rips\\old/../game.torrent", "game.version"));
    root.write("site/rips/game.torrent", "RIP");
    root.write("site/Launcher.torrent", "L");
    // An empty body is passed on as it came.
    root.write("site/game.version", "");
    Strong<HttpRipClient> client = HttpRipClient::Create(Config("/"));
    Strong<Listener> listener(new Listener(*client));

    EXPECT_EQ(Run(*client, *listener), (std::vector<std::string>{"/PatchesHistory.xdb", "/rips/game.torrent",
                                                                 "/Launcher.torrent", "/game.version"}));
    EXPECT_EQ(listener->endings, std::vector<std::string>{"result"});
    ASSERT_TRUE(listener->result);
    EXPECT_EQ(Narrow(listener->result->ripTorrentName), "rips/game.torrent");
    // An empty version file differs from a missing one: it arrives as an empty body within a
    // normal result, where a missing file would end the chain with -4.
    EXPECT_TRUE(listener->result->versionFileBytes.empty());
}

} // namespace
