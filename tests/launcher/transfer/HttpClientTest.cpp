// The HTTP client against the update server stand-in on loopback.

#include "launcher/transfer/HttpClient.h"

#include "basic/Strong.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xff);
    return text;
}

// Subscribes to every list of a client and writes down what arrives.
class Recorder : public RefCounter {
public:
    explicit Recorder(HttpClient& client) {
        client.errorEvent.Connect<&Recorder::OnError>(this);
        client.statusEvent.Connect<&Recorder::OnStatus>(this);
        client.headersEvent.Connect<&Recorder::OnHeaders>(this);
        client.progressEvent.Connect<&Recorder::OnProgress>(this);
        client.completeEvent.Connect<&Recorder::OnComplete>(this);
    }

    void OnError(int code) { Add("error " + std::to_string(code)); }
    void OnStatus(int code) { Add("status " + std::to_string(code)); }
    void OnHeaders(const HttpClient::HeaderMap* headers) {
        std::string text = "headers";
        for (const auto& [name, value] : *headers)
            text += std::string(" ") + name.c_str() + "=" + value.c_str();
        Add(text);
    }
    bool OnProgress(const char* data, std::size_t length) {
        // Not written down: whether the first bytes come with the head (and so only with the complete
        // event) or in reads of their own depends on the network.
        ++progressCount;
        lastProgress.assign(data, length);
        if (consume)
            taken.append(data, length);
        if (onProgress)
            onProgress();
        return consume;
    }
    void OnComplete(const char* data, std::size_t length) {
        Add("complete");
        completeBody.assign(data, length);
        if (onComplete)
            onComplete();
    }

    void Add(const std::string& event) {
        events.push_back(event);
        if (event.rfind("headers", 0) != 0)
            finished = true;
    }
    std::string Joined() const {
        std::string all;
        for (const auto& e : events)
            all += (all.empty() ? "" : " | ") + e;
        return all;
    }

    std::vector<std::string> events;
    std::string taken;
    std::string lastProgress;
    std::string completeBody;
    int progressCount = 0;
    bool consume = true;
    bool finished = false;
    std::function<void()> onProgress;
    std::function<void()> onComplete;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_["data.bin"] = Pattern(2000, 1);
        files_["empty.bin"] = "";
        files_["big.bin"] = Pattern(300 * 1024, 2);
        files_["sub dir/file é.bin"] = Pattern(700, 3);
        for (const auto& [name, content] : files_)
            root_.write("site/" + name, content);
        server_ = StandIn::Start(StandInPath("update_server"),
                                 {"--root", (root_ / "site").string(), "--log", LogPath()});
    }

    std::string LogPath() const { return (root_ / "requests.log").string(); }

    // Polls as the launcher's timer does, with the real time between polls, until the request ends.
    static void Run(HttpClient& client, Recorder& recorder) {
        auto last = std::chrono::steady_clock::now();
        const auto limit = last + std::chrono::seconds(60);
        while (!recorder.finished && std::chrono::steady_clock::now() < limit) {
            const auto now = std::chrono::steady_clock::now();
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            last = now;
            if (!client.Update(static_cast<std::uint64_t>(elapsed)))
                break;
            std::this_thread::yield();
        }
    }

    // Polls without letting time pass until `done` holds.
    static void RunUntil(HttpClient& client, const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            if (!client.Update(0))
                break;
            std::this_thread::yield();
        }
    }

    TempDir root_;
    std::map<std::string, std::string> files_;
    StandIn server_;
};

TEST_F(HttpClientTest, AnswersOfTheServerGiveTheirEventsInOrder) {
    struct Case {
        std::string path;
        bool consume;
        std::string events;
        std::string body; // what the listener ends up with: taken chunks plus the complete event's bytes
        std::uint64_t bodyLimit = HttpClient::kDefaultBodyLimit;
    };
    const std::string data = files_["data.bin"];
    const std::string big = files_["big.bin"];
    const auto headerLines = [](std::size_t count) {
        return "/~headerlines=" + std::to_string(count) + "/data.bin";
    };
    const Case cases[] = {
        // The whole body in chunks, or kept by the client and handed over at the end.
        {"/data.bin", true, "headers Content-Length=2000\r | complete", data},
        {"/big.bin", false, "headers Content-Length=307200\r | complete", big},
        {"/empty.bin", true, "headers Content-Length=0\r | complete", ""},
        {"/sub dir/file é.bin", true, "headers Content-Length=700\r | complete",
         files_["sub dir/file é.bin"]},
        // Statuses.
        {"/missing.bin", true, "status -4", ""},
        {"/~status=403/data.bin", true, "status -4", ""},
        {"/~status=500/data.bin", true, "status -5", ""},
        {"/~status=302/data.bin", true, "status -1", ""},
        {"/~status=204/data.bin", true, "status -1", ""},
        {"/~badstatus/data.bin", true, "status -1", ""},
        // Headers the client does not recognise, or none at all: the body still arrives.
        {"/~lowercase/data.bin", true, "complete", data},
        {"/~nolength/data.bin", true, "complete", data},
        {"/~noheaders/data.bin", true, "complete", data},
        // Cut short, or longer than announced: not the file.
        {"/~truncate=100/data.bin", true, "headers Content-Length=2000\r | error 3", ""},
        {"/~truncate=2100/data.bin", true, "headers Content-Length=2000\r | error 3", ""},
        {"/~close/data.bin", true, "error 3", ""},
        // A long head is read to its end; one past the bound, or without any end, is not an answer.
        {headerLines((HttpClient::kHeadLimit - 1024) / 64), true, "headers Content-Length=2000\r | complete",
         data},
        {headerLines(HttpClient::kHeadLimit / 64 + 1), true, "error 3", ""},
        {headerLines(1000000000), true, "error 3", ""},
        // Bytes without end stop at the body limit.
        {"/~endless/data.bin", true, "error 3", "", 100 * 1024},
        {"/big.bin", false, "headers Content-Length=307200\r | error 3", "", 200 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Strong<HttpClient> client(new HttpClient);
        Strong<Recorder> recorder(new Recorder(*client));
        recorder->consume = c.consume;
        client->SetBodyLimit(c.bodyLimit);
        client->Get("127.0.0.1", server_.port(), c.path.c_str(), 30000);
        Run(*client, *recorder);
        EXPECT_EQ(recorder->Joined(), c.events);
        if (!recorder->events.empty() && recorder->events.back() == "complete") {
            EXPECT_TRUE(recorder->taken + recorder->completeBody == c.body) << "body differs";
            // A client asked to keep the body hands it over whole at the end.
            if (!c.consume) {
                EXPECT_EQ(recorder->completeBody.size(), c.body.size());
            }
            if (c.body.empty()) {
                EXPECT_EQ(recorder->progressCount, 0);
            }
        }
        // A listener is never offered bytes past the limit.
        EXPECT_LE(c.consume ? recorder->taken.size() : recorder->lastProgress.size(), c.bodyLimit);
    }
}

TEST_F(HttpClientTest, SendsExactlyTheRequestTextWithBlanksEscapedAndOtherBytesRaw) {
    Strong<HttpClient> client(new HttpClient);
    Strong<Recorder> recorder(new Recorder(*client));
    client->Get("127.0.0.1", server_.port(), "/sub dir/file é.bin", 30000);
    Run(*client, *recorder);
    ASSERT_EQ(recorder->Joined(), "headers Content-Length=700\r | complete");
    // The host alone, never the port.
    EXPECT_EQ(TempDir::read(LogPath()), "GET /sub%20dir/file%20é.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                        "Accept: */*\r\nConnection: close\r\n\r\n");
}

TEST_F(HttpClientTest, ControlBytesInHostOrPathSendNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1", "/data.bin HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET /data.bin"},
        {"127.0.0.1", std::string("/data.bin\0", 10)},
        {"127.0.0.1\r\nX-Injected: 1", "/data.bin"},
        {"127.0.0.1", "/data\x7f.bin"},
    };
    for (const auto& [host, path] : cases) {
        SCOPED_TRACE(path);
        Strong<HttpClient> client(new HttpClient);
        Strong<Recorder> recorder(new Recorder(*client));
        client->Get(nstl::string(host.data(), host.size()), server_.port(),
                    nstl::string(path.data(), path.size()), 30000);
        // Nothing is raised from inside Get: an owner subscribes after it.
        EXPECT_TRUE(recorder->events.empty());
        Run(*client, *recorder);
        EXPECT_EQ(recorder->Joined(), "error 3");
    }
    EXPECT_EQ(TempDir::read(LogPath()), "");
}

TEST_F(HttpClientTest, UnreachableAndUnresolvableHostsFail) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string events;
    };
    // A label longer than 63 characters is refused before any name query is made.
    const Case cases[] = {
        {"127.0.0.1", testing_support::FreePort(), "error 8"},
        {std::string(64, 'a') + ".example", 80, "error 6"},
        {"", 80, "error 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Strong<HttpClient> client(new HttpClient);
        Strong<Recorder> recorder(new Recorder(*client));
        client->Get(c.host.c_str(), c.port, "/data.bin", 30000);
        Run(*client, *recorder);
        EXPECT_EQ(recorder->Joined(), c.events);
        // One failure, then nothing more.
        EXPECT_FALSE(client->Update(100000));
        EXPECT_EQ(recorder->events.size(), 1u);
    }
}

TEST_F(HttpClientTest, ASilentServerFailsAfterTheTimeOut) {
    Strong<HttpClient> client(new HttpClient);
    Strong<Recorder> recorder(new Recorder(*client));
    client->Get("127.0.0.1", server_.port(), "/~stall/data.bin", 500);
    RunUntil(*client, [&] { return !recorder->events.empty(); });
    ASSERT_EQ(recorder->Joined(), "headers Content-Length=2000\r");
    EXPECT_TRUE(client->Update(500));
    EXPECT_FALSE(client->Update(1));
    EXPECT_EQ(recorder->Joined(), "headers Content-Length=2000\r | error 9");
}

TEST_F(HttpClientTest, ATrickleFailsEvenThoughEveryPollSeesBytes) {
    // Each piece resets the plain idle count; under 1 KiB in a time-out-long stretch still fails.
    Strong<HttpClient> client(new HttpClient);
    Strong<Recorder> recorder(new Recorder(*client));
    client->Get("127.0.0.1", server_.port(), "/~slow=200/data.bin", 1000);
    bool ok = true;
    for (int piece = 0; piece < 40 && ok && !recorder->finished; ++piece) {
        const std::size_t before = recorder->taken.size();
        RunUntil(*client, [&] { return recorder->taken.size() != before || recorder->finished; });
        // Each piece is taken to have come 300 ms after the previous one.
        ok = client->Update(300);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(recorder->events.back(), "error 9");
    EXPECT_LT(recorder->taken.size(), 1024u);

    // The same pace of polls with full reads is a healthy download.
    Strong<HttpClient> fast(new HttpClient);
    Strong<Recorder> fastRecorder(new Recorder(*fast));
    fast->Get("127.0.0.1", server_.port(), "/big.bin", 1000);
    while (!fastRecorder->finished) {
        const std::size_t before = fastRecorder->taken.size();
        RunUntil(*fast, [&] { return fastRecorder->taken.size() != before || fastRecorder->finished; });
        if (!fast->Update(300))
            break;
    }
    EXPECT_EQ(fastRecorder->events.back(), "complete");
    EXPECT_TRUE(fastRecorder->taken + fastRecorder->completeBody == files_["big.bin"]) << "body differs";
}

TEST_F(HttpClientTest, AnAnswerSlowerOnAverageThanTheFloorFailsAfterTheGrace) {
    // The owner's clock runs as if the answer came at `rate` bytes a second; the answer is the big file
    // in pieces of 4000 bytes, or 40000 bytes, each well inside the time-out.
    const auto run = [&](const char* path, std::uint64_t rate, std::uint64_t* clock) {
        Strong<HttpClient> client(new HttpClient);
        Strong<Recorder> recorder(new Recorder(*client));
        client->Get("127.0.0.1", server_.port(), path, 30000);
        std::uint64_t counted = 0;
        std::uint64_t spare = 0; // byte-milliseconds not yet turned into a whole millisecond
        *clock = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!recorder->finished && std::chrono::steady_clock::now() < limit) {
            spare += (recorder->taken.size() - counted) * 1000;
            counted = recorder->taken.size();
            const std::uint64_t elapsed = spare / rate;
            spare %= rate;
            *clock += elapsed;
            if (!client->Update(elapsed))
                break;
            std::this_thread::yield();
        }
        return recorder;
    };

    // A trickle the time-out windows let pass: 30 KiB in every 30 s window.
    std::uint64_t clock = 0;
    Strong<Recorder> slow = run("/~slow=40000/big.bin", HttpClient::kRateFloorBytesPerSecond / 2, &clock);
    EXPECT_EQ(slow->Joined(), "headers Content-Length=307200\r | error 9");
    EXPECT_GT(clock, HttpClient::kRateGraceMs);
    EXPECT_LT(clock, HttpClient::kRateGraceMs * 3);

    // Twice the floor for longer than the grace: the whole file.
    Strong<Recorder> steady = run("/~slow=400000/big.bin", HttpClient::kRateFloorBytesPerSecond * 2, &clock);
    EXPECT_EQ(steady->Joined(), "headers Content-Length=307200\r | complete");
    EXPECT_GT(clock, HttpClient::kRateGraceMs);
    EXPECT_TRUE(steady->taken + steady->completeBody == files_["big.bin"]) << "body differs";
}

TEST_F(HttpClientTest, AfterTheBodyPollsRunNothingUntilTheTimeOut) {
    Strong<HttpClient> client(new HttpClient);
    Strong<Recorder> recorder(new Recorder(*client));
    client->Get("127.0.0.1", server_.port(), "/data.bin", 1000);
    Run(*client, *recorder);
    ASSERT_EQ(recorder->events.back(), "complete");
    EXPECT_TRUE(client->Update(1000));
    EXPECT_FALSE(client->Update(1));
    EXPECT_EQ(recorder->events.back(), "error 9");
}

TEST_F(HttpClientTest, OneClientFetchesFileAfterFile) {
    Strong<HttpClient> client(new HttpClient);
    Strong<Recorder> recorder(new Recorder(*client));
    client->Get("127.0.0.1", server_.port(), "/data.bin", 30000);
    Run(*client, *recorder);
    ASSERT_TRUE(recorder->taken + recorder->completeBody == files_["data.bin"]) << "body differs";

    // The next file asked for at the end of the first, from inside its event.
    recorder->finished = false;
    recorder->taken.clear();
    recorder->events.clear();
    bool asked = false;
    recorder->onComplete = [&] {
        if (asked)
            return;
        asked = true;
        recorder->finished = false;
        recorder->taken.clear();
        client->Get("127.0.0.1", server_.port(), "/sub dir/file é.bin", 30000);
    };
    client->Get("127.0.0.1", server_.port(), "/empty.bin", 30000);
    Run(*client, *recorder);
    EXPECT_EQ(recorder->Joined(), "headers Content-Length=0\r | complete | headers Content-Length=700\r | "
                                  "complete");
    EXPECT_TRUE(recorder->taken + recorder->completeBody == files_["sub dir/file é.bin"]) << "body differs";

    // And once more after a failure.
    recorder->finished = false;
    recorder->events.clear();
    client->Get("127.0.0.1", server_.port(), "/missing.bin", 30000);
    Run(*client, *recorder);
    recorder->finished = false;
    recorder->taken.clear();
    client->Get("127.0.0.1", server_.port(), "/data.bin", 30000);
    Run(*client, *recorder);
    EXPECT_EQ(recorder->Joined(), "status -4 | headers Content-Length=2000\r | complete");
    EXPECT_TRUE(recorder->taken + recorder->completeBody == files_["data.bin"]) << "body differs";
}

TEST_F(HttpClientTest, TheOwnerMayReleaseTheClientInsideAnEvent) {
    for (const char* path : {"/big.bin", "/missing.bin", "/data.bin"}) {
        SCOPED_TRACE(path);
        Strong<HttpClient> client(new HttpClient);
        Strong<Recorder> recorder(new Recorder(*client));
        const std::string which = path;
        const auto release = [&] { client = nullptr; };
        recorder->onProgress = release;
        recorder->onComplete = release;
        // A status event has no hook: release on the first event of any kind by watching the list.
        client->Get("127.0.0.1", server_.port(), path, 30000);
        HttpClient* raw = client.Get();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool running = true;
        while (client && running && std::chrono::steady_clock::now() < limit) {
            running = raw->Update(0);
            if (!recorder->events.empty() && client && which == "/missing.bin")
                client = nullptr;
        }
        EXPECT_FALSE(client);
        EXPECT_FALSE(recorder->events.empty());
    }
}

} // namespace
