/*
 * Runs the patch client against a local server and checks how the run ends, which files it asks
 * for and what it hands over. A listener turns the client's events into plain strings, while the
 * fixture calls Update until the first of them arrives and then reads the requests from the
 * server's log. Part of the input and output goes through process-wide values such as the
 * future-update mode and the prepatch version, so these are reset before and after each test of
 * the fixture. Two small suites at the end check splitting a URL and creating a client without a
 * server.
 */
#include "launcher/update/patch/HttpPatchClient.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/BodyLimits.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// Writes down what the client reports. It has to be connected before Start, or an early event
// would be missed; the tests therefore create it right after the client and hand both to Run.
class Listener : public RefCounter {
public:
    explicit Listener(IPatchServer& client) {
        client.resultEvent.Connect<&Listener::OnResult>(this);
        client.doneEvent.Connect<&Listener::OnDone>(this);
        client.launcherOutdatedEvent.Connect<&Listener::OnOutdated>(this);
        client.serverErrorEvent.Connect<&Listener::OnServerError>(this);
        client.logicErrorEvent.Connect<&Listener::OnLogicError>(this);
    }
    // `old` marks an update the installed game needs now; the future-update case ends with a plain
    // "result". Each torrent is kept as version and content, so "1.0.1=A" shows both the order of
    // the chain and that the right file was fetched for the step.
    void OnResult(PatchInfos* patches, bool old) {
        endings.push_back(old ? "result old" : "result");
        for (const Strong<PatchInfo>& info : patches->patches)
            torrents.push_back(std::string(StrProc::ToAnsi(info->patchedTo).c_str()) + "=" +
                               std::string(info->torrentBytes.begin(), info->torrentBytes.end()));
    }
    void OnDone() { endings.push_back("done"); }
    void OnOutdated() { endings.push_back("launcher outdated"); }
    void OnServerError(int code) { endings.push_back("server " + std::to_string(code)); }
    void OnLogicError(int code) { endings.push_back("logic " + std::to_string(code)); }

    // A list and not a single value, so that a run which reported two endings in one Update would
    // fail the comparison.
    std::vector<std::string> endings;
    std::vector<std::string> torrents;
};

std::string Doc(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base>" + inner + "</Base>\r\n";
}

// An empty argument still writes its element, with nothing inside. An empty prepatch version is
// how the tests say that no prepatch is on offer.
std::string Current(const std::string& game, const std::string& prepatch, const std::string& launcher) {
    return Doc("<gameVersion>" + game + "</gameVersion><prepatchVersion>" + prepatch +
               "</prepatchVersion><launcherVersion>" + launcher + "</launcherVersion>");
}

// The paths a history must name; one that lacks some of them ends with "logic -3" in the run
// table. This has to stay above kHistory, which is built from it: within one source file such
// constants are initialised in the order they are defined.
const std::string kPaths =
    "<ripTorrentFile>r.torrent</ripTorrentFile><versionFile>r.version</versionFile>"
    "<repairInstallerFile>r.exe</repairInstallerFile><oldVersionNumber>1.0.0</oldVersionNumber>";

// 1.0.0 -> 1.0.1 -> 1.0.2 -> 1.0.3, the last one a future update.
const std::string kHistory =
    Doc(kPaths + "<versions>"
                 "<Item><versionNumber>1.0.0</versionNumber><updates><Item><weight>1</weight>"
                 "<patchedTo>1.0.1</patchedTo><torrentFile>t/a.torrent</torrentFile></Item>"
                 "</updates></Item>"
                 "<Item><versionNumber>1.0.1</versionNumber><updates><Item><weight>1</weight>"
                 "<patchedTo>1.0.2</patchedTo><torrentFile>t/b.torrent</torrentFile></Item>"
                 "</updates></Item>"
                 "<Item><versionNumber>1.0.2</versionNumber><updates><Item><weight>1</weight>"
                 "<patchedTo>1.0.3</patchedTo><torrentFile>t/c.torrent</torrentFile></Item>"
                 "</updates></Item>"
                 "<Item><versionNumber>1.0.3</versionNumber></Item>"
                 "</versions>");

// `server` is declared after `root` and so is destroyed first, before the folder with its files
// and log is removed.
class HttpPatchClientTest : public testing::Test {
protected:
    void SetUp() override {
        // The log lies beside the "site" folder and not in it, so it is not among the served
        // files. Run also reads its size before the first request, so it has to exist by then.
        root.write("log", "");
        std::filesystem::create_directories(root / "site");
        server = StandIn::Start(StandInPath("update_server"),
                                {"--root", (root / "site").string(), "--log", (root / "log").string()});
        FutureUpdateMode() = false;
        ChnServerList() = ChnServerListRecord{};
        ServerGameVersion().clear();
        PrepatchVersion().clear();
        PrepatchVersionReceived() = false;
    }
    void TearDown() override {
        FutureUpdateMode() = false;
        ChnServerList() = ChnServerListRecord{};
        // SetUp does not touch this setting, so a version left here would reach the next test and
        // could suppress its look at the history.
        Global::WString("prepatch_ready").SetWString(u"");
        ServerGameVersion().clear();
        PrepatchVersion().clear();
        PrepatchVersionReceived() = false;
    }

    // Gives the client a base path of the test's choice, so that one server can hold a separate
    // folder for each case.
    ServerConfig Config(const std::string& basePath) const {
        ServerConfig config;
        config.host = "127.0.0.1";
        config.basePath = basePath.c_str();
        config.port = server.port();
        config.timeout = 30000;
        config.hostType = ServerConfig::kPatchServer;
        return config;
    }

    // The files the server was asked for during the run, in order.
    std::vector<std::string> Run(HttpPatchClient& client, Listener& listener) {
        // The log grows over the whole test. Remembering its length here lets the function return
        // the requests of this run alone.
        const std::size_t logged = TempDir::read(root / "log").size();
        EXPECT_TRUE(client.Start());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Stops at the first ending, at the time limit, or when Update answers false. After the
        // time limit `endings` is empty, and the caller's comparison fails.
        while (listener.endings.empty() && std::chrono::steady_clock::now() < limit) {
            if (!client.Update(0))
                break;
            std::this_thread::yield();
        }
        std::vector<std::string> requests;
        const std::string log = TempDir::read(root / "log").substr(logged);
        // Takes the text between "GET " and the next blank. For "GET /s HTTP" found at 0 the next
        // blank is at 6, so 6 - 0 - 4 = 2 characters are copied, "/s". The search goes on one
        // character later, so it finds the next request.
        for (std::size_t at = log.find("GET "); at != std::string::npos; at = log.find("GET ", at + 1))
            requests.push_back(log.substr(at + 4, log.find(' ', at + 4) - at - 4));
        return requests;
    }

    TempDir root;
    StandIn server;
};

TEST_F(HttpPatchClientTest, RunTable) {
    // The launcher's own version comes from its string table, so the cases hold when it changes;
    // own + ".1" is then always a newer one.
    const std::string own = StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion)).c_str();
    struct Case {
        const char* name;
        // With an older game the launcher version in this document is not acted on: the case with
        // 1.0.0 installed and a newer launcher named ends with "result old", not with "launcher
        // outdated".
        std::string current; // empty: absent
        // A missing history is no error when it is wanted just to look for a prepatch; that run
        // ends with "done" and leaves the prepatch version empty.
        std::string history; // empty: absent
        // Where the chain through the history begins. From 1.0.0 to 1.0.2 it has two links and so
        // two torrents. From 1.0.3 there are no further updates and the run ends with "done",
        // while 0.9 is not in the history at all and gives "logic -2".
        const char* installed;
        // In this mode the chain runs on to the prepatch version, so 1.0.2 gets the torrent for
        // 1.0.3. Without it the same documents lead to "done" and no torrent is fetched.
        bool future;
        // The prepatch version already on disk. When it equals the one the server names, the
        // history is not even requested.
        std::string prepatchReady;
        // The logic codes tell the causes apart: -4 when the current version is missing, -3 when a
        // document cannot be read or lacks a required path, -2 when no chain leads from the
        // installed version.
        std::vector<std::string> endings;
        std::vector<std::string> files; // requested below the case's folder
        std::vector<std::string> torrents;
        // Filled only where probing found the prepatch in the history, which is the one case with
        // "1.0.3" here.
        std::string prepatch; // PrepatchVersion afterwards
    };
    const Case cases[] = {
        {"up to date",
         Current("1.0.2", "", own),
         kHistory,
         "1.0.2",
         false,
         "",
         {"done"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        {"launcher outdated",
         Current("1.0.2", "", own + ".1"),
         kHistory,
         "1.0.2",
         false,
         "",
         {"launcher outdated"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        // The publisher never takes a launcher back: an older one named by the server is no update.
        {"older launcher named",
         Current("1.0.2", "", "0.9"),
         kHistory,
         "1.0.2",
         false,
         "",
         {"done"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        {"older game, other launcher version",
         Current("1.0.2", "", own + ".1"),
         kHistory,
         "1.0.0",
         false,
         "",
         {"result old"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb", "t/a.torrent", "t/b.torrent"},
         {"1.0.1=A", "1.0.2=B"},
         ""},
        {"prepatch probing",
         Current("1.0.2", "1.0.3", own),
         kHistory,
         "1.0.2",
         false,
         "",
         {"done"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb"},
         {},
         "1.0.3"},
        {"prepatch already downloaded",
         Current("1.0.2", "1.0.3", own),
         kHistory,
         "1.0.2",
         false,
         "1.0.3",
         {"done"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        {"future-update mode",
         Current("1.0.2", "1.0.3", own),
         kHistory,
         "1.0.2",
         true,
         "",
         {"result"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb", "t/c.torrent"},
         {"1.0.3=C"},
         ""},
        {"empty chain",
         Current("1.0.4", "", own),
         kHistory,
         "1.0.3",
         false,
         "",
         {"done"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb"},
         {},
         ""},
        {"history missing while probing",
         Current("1.0.2", "1.0.3", own),
         "",
         "1.0.2",
         false,
         "",
         {"done"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb"},
         {},
         ""},
        {"current version missing",
         "",
         kHistory,
         "1.0.0",
         false,
         "",
         {"logic -4"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        {"garbage current version",
         "garbage",
         kHistory,
         "1.0.0",
         false,
         "",
         {"logic -3"},
         {"CurrentVersion.xdb"},
         {},
         ""},
        {"history without a required path",
         Current("1.0.2", "", own),
         Doc("<ripTorrentFile>x</ripTorrentFile>"),
         "1.0.0",
         false,
         "",
         {"logic -3"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb"},
         {},
         ""},
        {"no chain",
         Current("1.0.2", "", own),
         kHistory,
         "0.9",
         false,
         "",
         {"logic -2"},
         {"CurrentVersion.xdb", "PatchesHistory.xdb"},
         {},
         ""},
    };
    // Each case gets its own folder, so a document that one case leaves out is not found among the
    // files of an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(++n);
        if (!c.current.empty())
            root.write("site/" + folder + "/CurrentVersion.xdb", c.current);
        if (!c.history.empty())
            root.write("site/" + folder + "/PatchesHistory.xdb", c.history);
        // The torrents are there in all cases, wanted or not. A needless download would thus
        // succeed and show up in the list of requests.
        root.write("site/" + folder + "/t/a.torrent", "A");
        root.write("site/" + folder + "/t/b.torrent", "B");
        root.write("site/" + folder + "/t/c.torrent", "C");
        // SetUp runs once for the whole table, so the mode, the ready prepatch and the found
        // prepatch must be set anew for each case.
        FutureUpdateMode() = c.future;
        Global::WString("prepatch_ready").SetWString(StrProc::ToWide(c.prepatchReady.c_str()));
        PrepatchVersion().clear();
        Strong<HttpPatchClient> client =
            HttpPatchClient::Create(Config("/" + folder + "/"), StrProc::ToWide(c.installed));
        ASSERT_TRUE(client);
        Strong<Listener> listener(new Listener(*client));
        const std::vector<std::string> requests = Run(*client, *listener);
        EXPECT_EQ(listener->endings, c.endings);
        std::vector<std::string> expected;
        for (const std::string& f : c.files)
            expected.push_back("/" + folder + "/" + f);
        EXPECT_EQ(requests, expected);
        EXPECT_EQ(listener->torrents, c.torrents);
        EXPECT_EQ(std::string(PrepatchVersion().c_str()), c.prepatch);
        // The version stands right after the 13 characters of "<gameVersion>" and is 5 characters
        // long in all the cases, such as "1.0.2". It must be stored even when the run fails later
        // on the history. The value is not cleared between cases, so those without a readable
        // document are left out.
        if (!c.current.empty() && c.current != "garbage") {
            EXPECT_EQ(std::string(ServerGameVersion().c_str()),
                      c.current.substr(c.current.find("<gameVersion>") + 13, 5));
        }
    }
}

// A body that breaks off counts as a fault of the transfer, not as a bad document, which would be
// reported as "logic".
TEST_F(HttpPatchClientTest, TruncatedBodyIsAServerError) {
    root.write("site/t/CurrentVersion.xdb", Current("1.0.2", "", "x"));
    // Every answer below this base path stops three bytes into its announced length.
    Strong<HttpPatchClient> client = HttpPatchClient::Create(Config("/~truncate=3/t/"), u"1.0.1");
    ASSERT_TRUE(client);
    Strong<Listener> listener(new Listener(*client));
    Run(*client, *listener);
    // This one must stop the test, since the next line reads the first element.
    ASSERT_EQ(listener->endings.size(), 1u);
    // Compares the beginning alone, so the test does not depend on which server code the broken
    // transfer gives.
    EXPECT_EQ(listener->endings[0].rfind("server ", 0), 0u) << listener->endings[0];
    // Nothing of the partial document may have been taken over.
    EXPECT_TRUE(ServerGameVersion().empty());
}

// The two document cases differ by a single byte. A body of blanks at the limit is read and then
// fails as XML, "logic -3"; one byte more ends as "server 3" before its content matters. For
// torrents the one at the limit completes the update from 1.0.0 to 1.0.1.
TEST_F(HttpPatchClientTest, EachFileIsHeldToTheSizeItsKindCanHave) {
    const std::string own = StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion)).c_str();
    // A document or torrent one byte past its kind's limit is not read at all; one at the limit is.
    const struct {
        const char* name;
        std::string current;
        std::string torrent;
        std::vector<std::string> endings;
    } cases[] = {
        {"document at the limit", std::string(BodyLimit::kDocument, ' '), "A", {"logic -3"}},
        {"document past the limit", std::string(BodyLimit::kDocument + 1, ' '), "A", {"server 3"}},
        {"torrent at the limit",
         Current("1.0.1", "", own),
         std::string(BodyLimit::kTorrent, 'A'),
         {"result old"}},
        {"torrent past the limit",
         Current("1.0.1", "", own),
         std::string(BodyLimit::kTorrent + 1, 'A'),
         {"server 3"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "limit" + std::to_string(++n);
        root.write("site/" + folder + "/CurrentVersion.xdb", c.current);
        // The history is served in all four cases. The two document cases end before it is needed.
        root.write("site/" + folder + "/PatchesHistory.xdb", kHistory);
        root.write("site/" + folder + "/t/a.torrent", c.torrent);
        Strong<HttpPatchClient> client = HttpPatchClient::Create(Config("/" + folder + "/"), u"1.0.0");
        ASSERT_TRUE(client);
        Strong<Listener> listener(new Listener(*client));
        Run(*client, *listener);
        EXPECT_EQ(listener->endings, c.endings);
    }
}

TEST_F(HttpPatchClientTest, ChinaServerListIsSavedBesideTheInstallation) {
    root.write("site/c/CurrentVersion.xdb",
               Current("1.0.2", "", StrProc::ToAnsi(LoadResString(StringId::kLauncherVersion)).c_str()));
    root.write("site/lists/srvlist.xml", "<servers/>");
    // Besides the flag the client needs the address of the list. It is a full URL with its own
    // host and port, and its path lies outside the base path of the client.
    ChnServerList().isChn = true;
    ChnServerList().srvlistUrl =
        ("http://127.0.0.1:" + std::to_string(server.port()) + "/lists/srvlist.xml").c_str();
    // The test creates "bin" alone. The list is expected in "Personal" next to it, so the client
    // has to create that folder itself.
    std::filesystem::create_directories(root / "inst/bin");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The place of the saved list depends on the working directory, so it is changed before the
    // client is created and stays so during the run.
    std::filesystem::current_path(root / "inst/bin");
    Strong<HttpPatchClient> client = HttpPatchClient::Create(Config("/c/"), u"1.0.2");
    Strong<Listener> listener(new Listener(*client));
    const std::vector<std::string> requests = Run(*client, *listener);
    // Put back before the checks and before `root` is removed, since later tests would otherwise
    // start in a deleted folder, and some systems refuse to delete the current one.
    std::filesystem::current_path(previous);
    EXPECT_EQ(listener->endings, std::vector<std::string>{"done"});
    // The list is requested after the version document, and the run still ends with "done" as
    // without a list.
    EXPECT_EQ(requests, (std::vector<std::string>{"/c/CurrentVersion.xdb", "/lists/srvlist.xml"}));
    EXPECT_EQ(TempDir::read(root / "inst/Personal/srvlist.xml"), "<servers/>");
}

TEST(HttpPatchClientUrl, SplitUrl) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        std::uint16_t port;
        const char* path;
    };
    const Case cases[] = {
        {"http://lists.example/a/srvlist.xml", true, "lists.example", 80, "/a/srvlist.xml"},
        {"http://127.0.0.1:8080/s.xml", true, "127.0.0.1", 8080, "/s.xml"},
        {"lists.example/a", false, "", 80, ""},
        {"http://lists.example", false, "", 80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        nstl::string host, path;
        // Starts at 0, so the 80 expected in the refused cases shows that the function sets the
        // default port even when it answers false.
        std::uint16_t port = 0;
        EXPECT_EQ(HttpPatchClient::SplitUrl(c.url, &host, &port, &path), c.ok);
        EXPECT_EQ(std::string(host.c_str()), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(std::string(path.c_str()), c.path);
    }
}

// Without an installed version there is no point from which a chain could start, so Create gives
// no client. The check needs no server, as nothing is sent.
TEST(HttpPatchClientCreate, NeedsAnInstalledVersion) {
    EXPECT_FALSE(HttpPatchClient::Create(ServerConfig{}, u""));
}

} // namespace
