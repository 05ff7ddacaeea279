// The simple server clients against the update server stand-in: how a file name becomes the request
// path, and the relay of each event.

#include "launcher/transfer/ServerClients.h"

#include "launcher/transfer/BodyLimits.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>

namespace {

using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// Counts what a server relays.
class Listener : public RefCounter {
public:
    // Connects all five events, so an instance has to exist before the request starts or early
    // events go uncounted.
    explicit Listener(AbstractServer::IAbstractServer& server) {
        server.headersEvent.Connect<&Listener::OnHeaders>(this);
        server.progressEvent.Connect<&Listener::OnProgress>(this);
        server.dataEvent.Connect<&Listener::OnData>(this);
        server.serverErrorEvent.Connect<&Listener::OnServerError>(this);
        server.logicErrorEvent.Connect<&Listener::OnLogicError>(this);
    }
    void OnHeaders(const HttpClient::HeaderMap*) { ++counts["headers"]; }
    // Returning true tells the client the bytes are taken, so the data event later brings only
    // what was not offered here. Returning false would have the client keep the body and hand it
    // over whole at the end, and since both handlers append, the text would then appear twice.
    bool OnProgress(const char* data, std::size_t length) {
        ++counts["progress"];
        body.append(data, length);
        return true;
    }
    void OnData(const char* data, std::size_t length) {
        ++counts["data"];
        body.append(data, length);
        ended = true;
    }
    // The code becomes part of the key, so error 3 is counted under "server 3" and a different
    // code or a logic error cannot be mistaken for it.
    void OnServerError(int code) {
        ++counts["server " + std::to_string(code)];
        ended = true;
    }
    void OnLogicError(int code) {
        ++counts["logic " + std::to_string(code)];
        ended = true;
    }

    // Reading an absent key through operator[] creates it with zero, so an event that never came
    // compares as 0.
    std::map<std::string, int> counts;
    std::string body;
    // Set by the data event and by both errors, but not by headers or progress. Nothing here
    // clears it, so a second request on the same listener needs it reset first.
    bool ended = false;
};

class ServerClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("site/files/GlobalCFG.xdb", "<override/>");
        root_.write("site/files/sub dir/é.bin", "accented");
        // Lies beside the files directory, not in it: "/files" plus "GlobalCFG.xdb" gives
        // "/filesGlobalCFG.xdb". Its different text shows which of the two was served.
        root_.write("site/filesGlobalCFG.xdb", "joined without a separator");
        server_ = StandIn::Start(StandInPath("update_server"),
                                 {"--root", (root_ / "site").string(), "--log", (root_ / "log").string()});
    }

    ServerConfig Config(const std::string& basePath) const {
        ServerConfig config;
        config.host = "127.0.0.1";
        config.basePath = basePath.c_str();
        config.port = server_.port();
        config.timeout = 30000;
        return config;
    }

    // Each poll reports zero elapsed milliseconds, so the configured time-out cannot fire however
    // slow the machine is. The 60 seconds of real time only keep a lost event from hanging the
    // test.
    static void Run(AbstractServer::IAbstractServer& server, Listener& listener) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!listener.ended && std::chrono::steady_clock::now() < limit) {
            if (!server.Update(0))
                break;
            std::this_thread::yield();
        }
    }

    TempDir root_;
    StandIn server_;
};

TEST_F(ServerClientsTest, TheFileNameIsJoinedToTheBasePathAsItIs) {
    struct Case {
        std::string basePath;
        std::u16string fileName;
        std::string requestLine; // empty: nothing may reach the server
        std::string body;
        std::string ending;
    };
    // A bad status ends as a logic error, such as -4 for the missing file, while a request that is
    // refused before sending ends as a server error. In the accented name, the single UTF-16 unit
    // 00e9 goes out as the two raw UTF-8 bytes c3 a9, and only the blank is escaped, to %20.
    const Case cases[] = {
        {"/files/", u"GlobalCFG.xdb", "GET /files/GlobalCFG.xdb HTTP/1.0", "<override/>", "data"},
        {"/files", u"GlobalCFG.xdb", "GET /filesGlobalCFG.xdb HTTP/1.0", "joined without a separator",
         "data"},
        {"/files/", u"sub dir/\u00e9.bin", "GET /files/sub%20dir/\xc3\xa9.bin HTTP/1.0", "accented", "data"},
        {"/files/", u"missing.xdb", "GET /files/missing.xdb HTTP/1.0", "", "logic -4"},
        {"/~status=500/files/", u"GlobalCFG.xdb", "GET /~status=500/files/GlobalCFG.xdb HTTP/1.0", "",
         "logic -5"},
        // A base path or name that carries a line break sends nothing at all.
        {"/files/\r\nX-Injected: 1\r\n", u"GlobalCFG.xdb", "", "", "server 3"},
        {"/files/", u"GlobalCFG.xdb\r\nX-Injected: 1", "", "", "server 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.basePath);
        // The server keeps its log open: only what this request added is looked at.
        const std::size_t logged = TempDir::read(root_ / "log").size();
        Strong<GOverrideServer::HttpGlobalOverrideClient> client =
            GOverrideServer::HttpGlobalOverrideClient::Create(Config(c.basePath));
        ASSERT_TRUE(client);
        Strong<Listener> listener(new Listener(*client));
        // True is expected for the line-break cases too: their refusal shows up as the "server 3"
        // event, not in this result.
        EXPECT_TRUE(client->Start(nstl::wstring(c.fileName.c_str())));
        Run(*client, *listener);
        EXPECT_EQ(listener->body, c.body);
        EXPECT_EQ(listener->counts[c.ending], 1);
        const std::string log = TempDir::read(root_ / "log").substr(logged);
        // With nothing logged, find gives npos and substr yields an empty string, which matches
        // the empty requestLine of the refused cases.
        EXPECT_EQ(log.substr(0, log.find("\r\n")), c.requestLine);
    }
}

TEST_F(ServerClientsTest, EachEventIsRelayedOncePerRequest) {
    Strong<LauncherServer::HttpLauncherClient> client =
        LauncherServer::HttpLauncherClient::Create(Config("/files/"));
    ASSERT_TRUE(client);
    Strong<Listener> listener(new Listener(*client));
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        // Without this reset Run would return at once on the second pass. The counts are
        // deliberately left alone, so they must equal the request number: 1, then 2.
        listener->ended = false;
        listener->body.clear();
        EXPECT_TRUE(client->Request(u"GlobalCFG.xdb"));
        Run(*client, *listener);
        EXPECT_EQ(listener->body, "<override/>");
        EXPECT_EQ(listener->counts["headers"], request);
        EXPECT_EQ(listener->counts["data"], request);
        // An upper bound only, because a body this short may arrive together with the head and
        // then come entirely through the data event.
        EXPECT_LE(listener->counts["progress"], request);
    }
    // Polls after the body keep answering true until the time-out; then error 9 is relayed once.
    EXPECT_TRUE(client->Update(30000));
    // Exactly 30000 ms of idle time is still allowed and the next millisecond crosses it. The
    // repeated poll checks that a failed client stays failed without relaying the error again.
    EXPECT_FALSE(client->Update(1));
    EXPECT_FALSE(client->Update(1));
    EXPECT_EQ(listener->counts["server 9"], 1);
}

TEST_F(ServerClientsTest, EveryServerKindFetchesThroughItsOwnClient) {
    Strong<AbstractServer::AbstractServerBase> clients[] = {
        GOverrideServer::HttpGlobalOverrideClient::Create(Config("/files/")),
        LauncherServer::HttpLauncherClient::Create(Config("/files/")),
        SysPZServer::HttpSysPZClient::Create(Config("/files/")),
    };
    // Start, Update and the events are all used through the base type, so the same steps must work
    // for each kind.
    for (auto& client : clients) {
        ASSERT_TRUE(client);
        Strong<Listener> listener(new Listener(*client));
        client->Start(u"GlobalCFG.xdb");
        Run(*client, *listener);
        EXPECT_EQ(listener->body, "<override/>");
    }
    EXPECT_EQ(clients[2]->GetConfig().port, server_.port());
}

// Counts the bytes a server offers and takes them.
class ByteCounter : public RefCounter {
public:
    explicit ByteCounter(AbstractServer::IAbstractServer& server) {
        server.progressEvent.Connect<&ByteCounter::OnProgress>(this);
        server.serverErrorEvent.Connect<&ByteCounter::OnServerError>(this);
        server.logicErrorEvent.Connect<&ByteCounter::OnEnd>(this);
        server.dataEvent.Connect<&ByteCounter::OnData>(this);
    }
    // Only the length is added up, so the test need not hold a body as large as the limit.
    bool OnProgress(const char*, std::size_t length) {
        bytes += length;
        return true;
    }
    void OnServerError(int code) { ending = "server " + std::to_string(code); }
    void OnEnd(int code) { ending = "logic " + std::to_string(code); }
    // An endless answer should not get here. If it did, the ending "data" would stop the loop and
    // fail the comparison.
    void OnData(const char*, std::size_t) { ending = "data"; }

    std::uint64_t bytes = 0;
    std::string ending;
};

TEST_F(ServerClientsTest, EachClientTakesNoMoreThanTheFileItFetchesCanBe) {
    const struct {
        const char* what;
        Strong<AbstractServer::AbstractServerBase> client;
        std::uint64_t limit;
    } cases[] = {
        {"global override", GOverrideServer::HttpGlobalOverrideClient::Create(Config("/~endless/")),
         BodyLimit::kDocument},
        {"launcher torrent", LauncherServer::HttpLauncherClient::Create(Config("/~endless/")),
         BodyLimit::kTorrent},
        {"portal client loader", SysPZServer::HttpSysPZClient::Create(Config("/~endless/")),
         BodyLimit::kProgram},
    };
    // The server is already running from SetUp, but no request is made until the loop below, so
    // the file is in place in time.
    root_.write("site/file", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.client);
        Strong<ByteCounter> counter(new ByteCounter(*c.client));
        c.client->Start(u"file");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The body is empty because the condition does the work. The ending is tested first, so no
        // further poll is made once an event has set it.
        while (counter->ending.empty() && std::chrono::steady_clock::now() < limit && c.client->Update(0)) {
        }
        EXPECT_EQ(counter->ending, "server 3");
        // Every byte up to the limit, less at most the one read that would have passed it.
        EXPECT_LE(counter->bytes, c.limit);
        // For a limit of 1048576 bytes, for example, the count must lie above 983040. The
        // subtraction is unsigned, so a limit under 64 KiB would wrap round and make this check
        // fail.
        EXPECT_GT(counter->bytes, c.limit - 64 * 1024);
    }
}

} // namespace
