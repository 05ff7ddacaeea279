// The loopback rig and the update server it starts, spoken to over plain sockets: what every
// transfer test later relies on.

#include "support/StandIn.h"
#include "support/TempDir.h"

// Boost 1.74 Asio uses std::exchange without including <utility> under C++20.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;

// Twenty distinct bytes, so a wrong offset or length shows up in the comparison; the tests spell
// out 20 as its size and 19 as its last index.
const std::string kContent = "0123456789abcdefghij";

struct Answer {
    std::string head;
    std::string body;
};

// SetUp runs before each test, so every test has its own folder and its own server, and files,
// logged heads and tracker peers do not carry over.
class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("files/data.bin", kContent);
        root_.write("files/two words é.txt", "spaced");
        // Lies one level above the served "files" folder, so "/../secret.txt" names a real file
        // and a 404 for it shows confinement, not a missing file.
        outside_ = root_.write("secret.txt", "outside the root");
        server_ = StandIn::Start(StandInPath("update_server"), {"--root", (root_ / "files").string(), "--log",
                                                                (root_ / "heads.log").string()});
    }

    tcp::socket Connect() {
        tcp::socket socket(io_);
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_.port()));
        return socket;
    }

    // Sends the bytes and reads until the server closes.
    std::string Exchange(const std::string& request) {
        tcp::socket socket = Connect();
        asio::write(socket, asio::buffer(request));
        std::string received;
        boost::system::error_code error;
        char chunk[4096];
        // The end of the answer is the closed connection, so the request has to make the server
        // close, with HTTP/1.0 or "Connection: close". The read that reports the error adds zero
        // bytes.
        while (!error) {
            const std::size_t n = socket.read_some(asio::buffer(chunk), error);
            received.append(chunk, n);
        }
        // A reset connection also ends the loop; only an orderly close by the server passes here.
        EXPECT_EQ(error, asio::error::eof);
        return received;
    }

    static Answer Split(const std::string& received) {
        const auto end = received.find("\r\n\r\n");
        // Without a blank line everything counts as head. For "/~close/data.bin" nothing arrives,
        // so both parts are empty.
        if (end == std::string::npos)
            return {received, ""};
        // Keeps the line break of the last header and drops the blank line, so a search for
        // "Content-Length: 20\r\n" also matches when that header comes last.
        return {received.substr(0, end + 2), received.substr(end + 4)};
    }

    Answer Get(const std::string& path) {
        return Split(Exchange("GET " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                              "Connection: close\r\n\r\n"));
    }

    asio::io_context io_;
    TempDir root_;
    std::filesystem::path outside_;
    // Declared after root_ and so destroyed before it: the served files and the log live in that
    // folder.
    StandIn server_;
};

TEST_F(UpdateServerTest, ServesAFileCloseDelimitedWithItsLengthAndLogsTheHead) {
    const std::string request = "GET /data.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const Answer answer = Split(Exchange(request));
    EXPECT_EQ(answer.head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer.head;
    EXPECT_NE(answer.head.find("Content-Length: 20\r\n"), std::string::npos) << answer.head;
    EXPECT_EQ(answer.body, kContent);
    // The log must equal the request byte for byte, blank line included, which holds only while
    // this test sends a single request.
    EXPECT_EQ(TempDir::read(root_ / "heads.log"), request);
}

TEST_F(UpdateServerTest, PagesAreServedAsHtmlAndEverythingElseAsData) {
    // Written after SetUp has started the server, so this also needs the server to find files that
    // appear while it runs.
    root_.write("files/site/news.html", "<p>news</p>");
    const Answer page = Get("/site/news.html");
    EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << page.head;
    EXPECT_EQ(page.body, "<p>news</p>");
    const Answer data = Get("/data.bin");
    EXPECT_NE(data.head.find("Content-Type: application/octet-stream\r\n"), std::string::npos) << data.head;
}

TEST_F(UpdateServerTest, PathsAreDecodedAndConfined) {
    struct Case {
        std::string path;
        std::string statusLine;
        std::string body;
    };
    // The first two paths name one file, with the é as escaped and as raw UTF-8 bytes. The
    // climbing paths hide ".." or the separator behind escapes: %2E is a dot and %5C a backslash.
    // A folder and a broken escape get the same 404 as a missing file.
    const Case cases[] = {
        {"/two%20words%20%C3%A9.txt", "HTTP/1.0 200 OK", "spaced"},
        {"/two%20words%20é.txt", "HTTP/1.0 200 OK", "spaced"},
        {"/./data.bin", "HTTP/1.0 200 OK", kContent},
        {"/../secret.txt", "HTTP/1.0 404 Not Found", "Not Found\n"},
        {"/%2E%2E/secret.txt", "HTTP/1.0 404 Not Found", "Not Found\n"},
        {"/..%5Csecret.txt", "HTTP/1.0 404 Not Found", "Not Found\n"},
        {"/missing.bin", "HTTP/1.0 404 Not Found", "Not Found\n"},
        {"/", "HTTP/1.0 404 Not Found", "Not Found\n"},
        {"/bad%zzescape", "HTTP/1.0 404 Not Found", "Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = Get(c.path);
        EXPECT_EQ(answer.head.substr(0, answer.head.find("\r\n")), c.statusLine);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST_F(UpdateServerTest, FaultSegmentsAreStrippedAndActedOn) {
    struct Case {
        std::string path;
        std::string head; // the whole head, or its first line when `firstLineOnly`
        bool firstLineOnly;
        std::string body;
    };
    // Segments starting with "~" steer the answer and are not part of the file's path; two can be
    // stacked, as "~nolength/~lowercase" shows. With 20 bytes of content, truncate=5 sends
    // "01234", while truncate=23 sends all 20 and pads with three zero bytes. An unknown segment
    // is refused with 400.
    const Case cases[] = {
        {"/~status=500/data.bin", "HTTP/1.0 500 Internal Server Error", true, ""},
        {"/~status=302/data.bin", "HTTP/1.0 302 Found", true, ""},
        {"/~badstatus/data.bin", "ICY 200 OK", true, kContent},
        {"/~truncate=5/data.bin", "HTTP/1.0 200 OK", true, kContent.substr(0, 5)},
        {"/~truncate=23/data.bin", "HTTP/1.0 200 OK", true, kContent + std::string(3, '\0')},
        {"/~noheaders/data.bin", "HTTP/1.0 200 OK\r\n", false, kContent},
        {"/~nolength/~lowercase/data.bin",
         "HTTP/1.0 200 OK\r\ncontent-type: application/octet-stream\r\naccept-ranges: bytes\r\n"
         "connection: close\r\n",
         false, kContent},
        {"/~slow=400/data.bin", "HTTP/1.0 200 OK", true, kContent},
        {"/~close/data.bin", "", false, ""},
        {"/~unknown/data.bin", "HTTP/1.0 400 Bad Request", true, "Bad Request\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = Get(c.path);
        EXPECT_EQ(c.firstLineOnly ? answer.head.substr(0, answer.head.find("\r\n")) : answer.head, c.head);
        EXPECT_EQ(answer.body, c.body);
    }
    // A truncated answer still announces the whole file.
    EXPECT_NE(Get("/~truncate=5/data.bin").head.find("Content-Length: 20\r\n"), std::string::npos);
}

TEST_F(UpdateServerTest, KeepAliveAnswersRangesOnOneConnection) {
    tcp::socket socket = Connect();
    asio::streambuf buffer;
    // Reads one answer from a connection that stays open, so the length header, not a close, marks
    // the end of the body. read_until may take in bytes beyond the blank line; they stay in the
    // shared buffer and count towards the body.
    const auto answer = [&]() {
        const std::size_t headLength = asio::read_until(socket, buffer, "\r\n\r\n");
        const auto begin = asio::buffers_begin(buffer.data());
        std::string head(begin, begin + static_cast<std::ptrdiff_t>(headLength));
        buffer.consume(headLength);
        const auto at = head.find("content-length: ");
        EXPECT_NE(at, std::string::npos) << head;
        // 16 is the length of "content-length: ", and stoul stops at the line break after the
        // digits. The name is in lower case because the requests carry "~lowercase".
        const std::size_t length = std::stoul(head.substr(at + 16));
        if (buffer.size() < length)
            asio::read(socket, buffer, asio::transfer_exactly(length - buffer.size()));
        const auto body = asio::buffers_begin(buffer.data());
        Answer result{head, std::string(body, body + static_cast<std::ptrdiff_t>(length))};
        buffer.consume(length);
        return result;
    };
    struct Case {
        std::string range;
        std::string statusLine;
        std::string contentRange;
        std::string body;
    };
    // Both ends of a range are inclusive, so 2-5 gives four bytes. "-3" means the last three, 17
    // to 19, and 18-99 is cut at 19. 20-25 starts right after the last byte, so nothing can be
    // served and the answer names only the size.
    const Case cases[] = {
        {"bytes=2-5", "HTTP/1.1 206 Partial Content", "content-range: bytes 2-5/20", "2345"},
        {"bytes=15-", "HTTP/1.1 206 Partial Content", "content-range: bytes 15-19/20", "fghij"},
        {"bytes=-3", "HTTP/1.1 206 Partial Content", "content-range: bytes 17-19/20", "hij"},
        {"bytes=18-99", "HTTP/1.1 206 Partial Content", "content-range: bytes 18-19/20", "ij"},
        {"bytes=20-25", "HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */20", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        asio::write(socket, asio::buffer("GET /~lowercase/data.bin HTTP/1.1\r\nHost: h\r\nRange: " + c.range +
                                         "\r\n\r\n"));
        Answer result;
        // Only the head is read here and result.body stays empty. Keep this case last: body bytes,
        // if any came, would stand in the buffer before the next answer.
        if (c.statusLine.find("416") != std::string::npos) {
            const std::size_t headLength = asio::read_until(socket, buffer, "\r\n\r\n");
            const auto begin = asio::buffers_begin(buffer.data());
            result.head.assign(begin, begin + static_cast<std::ptrdiff_t>(headLength));
            buffer.consume(headLength);
        } else {
            result = answer();
        }
        EXPECT_EQ(result.head.substr(0, result.head.find("\r\n")), c.statusLine);
        EXPECT_NE(result.head.find(c.contentRange + "\r\n"), std::string::npos) << result.head;
        EXPECT_EQ(result.body, c.body);
    }
}

TEST_F(UpdateServerTest, TrackerHandsEachPeerTheOthersOnLoopback) {
    // Twenty escapes, which decode to the 20 raw bytes 0x01 to 0x14 that the tracker requires as a
    // hash.
    const std::string hash = "%01%02%03%04%05%06%07%08%09%0A%0B%0C%0D%0E%0F%10%11%12%13%14";
    const auto announce = [&](const std::string& tail) {
        // Each announce uses a new connection and the same peer_id, so the port alone tells the
        // peers apart.
        return Get("/announce?info_hash=" + hash + "&peer_id=-XX0000-abcdefghijkl&" + tail).body;
    };
    EXPECT_EQ(announce("port=6881&event=started"), "d8:intervali5e12:min intervali1e5:peers0:e");
    EXPECT_EQ(announce("port=258&event=started"),
              "d8:intervali5e12:min intervali1e5:peers6:" + std::string("\x7f\0\0\x01\x1a\xe1", 6) + "e");
    EXPECT_EQ(announce("port=6881&event=stopped"), "d8:intervali5e12:min intervali1e5:peers0:e");
    // An announce without an event counts as a live peer. 6881 has left by now, so 258 finds
    // nobody else.
    EXPECT_EQ(announce("port=258"), "d8:intervali5e12:min intervali1e5:peers0:e");
    EXPECT_EQ(Get("/announce?info_hash=short&port=1").body, "d14:failure reason13:bad info_hashe");
}

TEST_F(UpdateServerTest, StopsOnRequestWithExitCodeZero) {
    EXPECT_TRUE(server_.IsRunning());
    EXPECT_EQ(server_.Stop(), 0u);
    EXPECT_FALSE(server_.IsRunning());
}

TEST(StandInRig, FreePortCanBeBoundAndAMissingProgramIsAClearError) {
    const std::uint16_t port = testing_support::FreePort();
    EXPECT_NE(port, 0);
    asio::io_context io;
    // Binding works only if FreePort has let go of the port it returned.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), port));
    EXPECT_EQ(acceptor.local_endpoint().port(), port);

    // std::system_error derives from std::runtime_error, so this check is the narrower of the two:
    // a program that cannot be started must give the system's error.
    EXPECT_THROW(StandIn::Start(StandInPath("no_such_stand_in"), {}), std::system_error);
    // A program that ends without its port line.
    EXPECT_THROW(StandIn::Start(StandInPath("update_server"), {"--bad"}), std::runtime_error);
}

} // namespace
