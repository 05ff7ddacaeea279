// The update server of the tests: serves a folder over HTTP on 127.0.0.1, misbehaves on request,
// and keeps a tiny BitTorrent tracker at "/announce".
//
//   update_server --root DIR [--port N] [--log FILE]
//
// It prints "port N" (the port it bound) as its first line and runs until SIGTERM or SIGINT.
// Requests in HTTP/1.0 get a close-delimited answer that still carries Content-Length; HTTP/1.1
// requests keep the connection and honour a single "Range" (206, or 416 past the end), as web seeds
// need. Leading path segments that begin with '~' are faults, stripped before the file is looked up:
//   ~status=N     answer status N with an empty body
//   ~badstatus    a status line that is not HTTP
//   ~truncate=N   Content-Length of the whole file, then exactly N body bytes (fewer ends early;
//                 more adds zero bytes past the end) and close
//   ~nolength     no Content-Length
//   ~noheaders    the status line and the empty line, no header lines
//   ~lowercase    header names in lower case
//   ~stall        the headers, then silence until the client goes
//   ~endless      the headers without a length, then bytes until the client goes
//   ~slow=B       the body at about B bytes per second
//   ~headerlines=N  N header lines of 64 bytes each before the usual ones (a huge N: a head without
//                 end until the client goes)
//   ~close        close the connection without an answer
// With --log, each request head is appended to FILE as received.

#include "UpdateTracker.h"

// Boost 1.74 Asio uses std::exchange without including <utility> under C++20.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Run caps its receive buffer at this size. A head whose blank line has not come within 65536
// bytes makes read_until fail, and the connection then ends without an answer.
constexpr std::size_t kHeadLimit = 64 * 1024;
// Serves three uses: the largest piece SendFile reads at once, the block that an endless answer
// repeats, and the batch size of SendHeaderLines.
constexpr std::size_t kChunk = 64 * 1024;

// Filled by ParseOptions. main then replaces root with its canonical form before a connection
// exists, and Resolve relies on that. Connections hold a reference to this one object.
struct Options {
    std::filesystem::path root;
    // Zero lets the system choose a free port, which main reads back from the acceptor and prints.
    std::uint16_t port = 0;
    std::string logFile;
};

// One log shared by all connection threads. It owns the descriptor, and -1 stands for no log.
class HeadLog {
public:
    explicit HeadLog(const std::string& path) {
        if (!path.empty())
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    ~HeadLog() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Expects the path the constructor was given. An empty path means logging is off and counts as
    // valid, so false means that the open failed.
    bool valid(const std::string& path) const { return path.empty() || fd_ >= 0; }
    void Write(const std::string& head) {
        if (fd_ < 0)
            return;
        // Held over the whole loop, not for each write, so that a head written in several parts is
        // not mixed with one from another connection.
        std::lock_guard lock(mutex_);
        std::size_t written = 0;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. On an
        // error other than an interruption the rest of the head is dropped and the request is
        // still answered.
        while (written < head.size()) {
            const ssize_t n = ::write(fd_, head.data() + written, head.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            written += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_ = -1;
    std::mutex mutex_;
};

struct Request {
    std::string method;
    std::string target;
    std::string version;
    // A repeated header keeps its last value, because ParseHead assigns over the earlier one.
    std::map<std::string, std::string> headers; // names in lower case
};

// Filled by TakeFaults from the path. Several can be combined, as in
// "/~lowercase/~slow=1000/a.bin", and the optional ones count as set even when their number is 0.
struct Faults {
    std::optional<int> status;
    std::optional<std::uint64_t> truncate;
    std::optional<std::uint64_t> slow;
    std::optional<std::uint64_t> headerLines;
    bool badStatus = false;
    bool noLength = false;
    bool noHeaders = false;
    bool lowercase = false;
    bool stall = false;
    bool endless = false;
    bool close = false;

    // True for the faults after which the client could not find the start of a next answer, or
    // that end the connection themselves. Status, slow and lowercase are left out because their
    // answers keep a correct length. Answer also uses this to ignore a Range header.
    bool EndsConnection() const {
        return truncate || headerLines || badStatus || noLength || noHeaders || stall || endless || close;
    }
};

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    // The carriage return is in the set because getline splits at the line feed alone and leaves
    // it at the end of each header line.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ParseHead(const std::string& head, Request& request) {
    std::istringstream in(head);
    std::string line;
    if (!std::getline(in, line))
        return false;
    std::istringstream first(line);
    // The request line must hold three words, otherwise the head is rejected. Extra words after
    // them are ignored.
    if (!(first >> request.method >> request.target >> request.version))
        return false;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        // This also skips the blank line that ends the head, which arrives here as a lone carriage
        // return.
        if (colon == std::string::npos)
            continue;
        request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    return true;
}

bool ParseNumber(const std::string& text, std::uint64_t& value) {
    // Digits are checked first because strtoull by itself would accept leading spaces and a sign.
    // On false, value is left as the caller set it.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Takes the leading fault segments off `path`. False on a segment it does not know.
bool TakeFaults(std::string& path, Faults& faults) {
    // Takes one segment per turn. For "/~slow=1000/a/b.bin" the next slash is at index 11, the
    // segment is the 9 characters "slow=1000", and the path becomes "/a/b.bin", which ends the
    // loop.
    while (path.size() > 1 && path[0] == '/' && path[1] == '~') {
        const auto end = path.find('/', 1);
        const std::string segment = path.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        // A fault with nothing behind it leaves "/". That is enough for status and close, which
        // are answered before the file lookup; for the others Resolve finds no file and the answer
        // is 404.
        path = end == std::string::npos ? "/" : path.substr(end);
        const auto equals = segment.find('=');
        const std::string name = segment.substr(0, equals);
        const std::string argument = equals == std::string::npos ? "" : segment.substr(equals + 1);
        std::uint64_t number = 0;
        const bool hasNumber = ParseNumber(argument, number);
        // A name that is known but has a bad argument, such as status=99 or slow=0, matches no
        // branch and ends in the final false, which Answer turns into a 400. The limits keep the
        // status at three digits.
        if (name == "status" && hasNumber && number >= 100 && number <= 999)
            faults.status = static_cast<int>(number);
        else if (name == "truncate" && hasNumber)
            faults.truncate = number;
        else if (name == "slow" && hasNumber && number > 0)
            faults.slow = number;
        else if (name == "headerlines" && hasNumber)
            faults.headerLines = number;
        else if (name == "badstatus" && argument.empty())
            faults.badStatus = true;
        else if (name == "nolength" && argument.empty())
            faults.noLength = true;
        else if (name == "noheaders" && argument.empty())
            faults.noHeaders = true;
        else if (name == "lowercase" && argument.empty())
            faults.lowercase = true;
        else if (name == "stall" && argument.empty())
            faults.stall = true;
        else if (name == "endless" && argument.empty())
            faults.endless = true;
        else if (name == "close" && argument.empty())
            faults.close = true;
        else
            return false;
    }
    return true;
}

// The file a decoded path names inside the root; none when it would leave the root or is not a
// regular file.
// Pages are shown by the launcher's frames; everything else is data.
std::string ContentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    // The comparison is case-sensitive, so ".HTML" is served as data.
    if (extension == ".html" || extension == ".htm")
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

std::optional<std::filesystem::path> Resolve(const std::filesystem::path& root, const std::string& path) {
    std::string decoded;
    // A NUL is refused because system calls would end the file name there and open something other
    // than the path that was checked.
    if (!update_server::PercentDecode(path, decoded) || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    // Backslashes become slashes before the split, so that "..\x" is seen as a ".." segment and
    // refused.
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    std::filesystem::path file = root;
    std::istringstream segments(decoded);
    std::string segment;
    bool any = false;
    while (std::getline(segments, segment, '/')) {
        // Empty and "." segments are dropped, so "//a/./b" names the same file as "/a/b".
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            return std::nullopt;
        file /= segment;
        any = true;
    }
    // A path such as "/" names the root folder itself, which is not served.
    if (!any)
        return std::nullopt;
    std::error_code error;
    // Resolves links and fails when the file does not exist, so the comparison with the root works
    // on the real location.
    const auto canonical = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(canonical, error))
        return std::nullopt;
    // A link inside the root must not lead out of it.
    const auto relative = canonical.lexically_relative(root);
    // With root /srv/a, a link to /srv/b/x gives the relative path "../b/x", whose first component
    // is "..". Whole components are compared, so a file named "..x" in the root still passes. The
    // test needs root to be canonical too.
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return canonical;
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        // Covers the other codes that a status fault can ask for, so that the status line still
        // has a reason text.
        return "Status";
    }
}

// Serves one client on its own thread, one request after another. Answer, Simple, Status and
// Unsatisfiable return whether the connection stays open, while Send, SendFile and SendHeaderLines
// return whether the bytes went out.
class Connection {
public:
    Connection(tcp::socket socket, const Options& options, update_server::Tracker& tracker, HeadLog& log)
        : socket_(std::move(socket)), options_(options), tracker_(tracker), log_(log) {}

    void Run() {
        // Lives outside the loop because read_until may read beyond the blank line. The surplus is
        // the start of the next request and must be kept for the next turn.
        asio::streambuf buffer(kHeadLimit);
        for (;;) {
            boost::system::error_code error;
            const std::size_t length = asio::read_until(socket_, buffer, "\r\n\r\n", error);
            if (error)
                return;
            const auto begin = asio::buffers_begin(buffer.data());
            const std::string head(begin, begin + static_cast<std::ptrdiff_t>(length));
            // Removes this head alone; length counts up to and including the blank line.
            buffer.consume(length);
            log_.Write(head);
            if (!Answer(head))
                break;
        }
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

private:
    // Answers one request; true when the connection stays open for the next.
    bool Answer(const std::string& head) {
        Request request;
        // Without a usable request line the client's version is unknown, so the answer uses
        // HTTP/1.0 and closes.
        if (!ParseHead(head, request))
            return Simple(400, "HTTP/1.0", false);
        const bool http11 = request.version == "HTTP/1.1";
        const std::string version = http11 ? "HTTP/1.1" : "HTTP/1.0";
        // HTTP/1.1 stays open unless the client asks for close, in whatever case it writes the
        // word. A missing header reads as an empty string here and so keeps the connection; other
        // versions always close.
        bool keepAlive = http11 && Lower(request.headers["connection"]) != "close";
        if (request.method != "GET" && request.method != "HEAD")
            return Simple(405, version, keepAlive);

        std::string path = request.target;
        std::string query;
        // The query is cut off before the file lookup, so "/a.bin?x=1" serves a.bin. The tracker
        // alone uses it.
        if (const auto mark = path.find('?'); mark != std::string::npos) {
            query = path.substr(mark + 1);
            path.resize(mark);
        }
        // Tested before the faults are taken, so a path that starts with a fault segment never
        // reaches the tracker.
        if (path == "/announce") {
            const std::string body = tracker_.Announce(query);
            return Send(version + " 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nContent-Type: text/plain\r\n" + (keepAlive ? "" : "Connection: close\r\n") +
                        "\r\n" + body) &&
                   keepAlive;
        }

        Faults faults;
        if (!TakeFaults(path, faults))
            return Simple(400, version, keepAlive);
        if (faults.close)
            return false;
        // Must come before the first answer that depends on it, so that the Connection header and
        // the return value agree.
        keepAlive = keepAlive && !faults.EndsConnection();
        // Comes before the lookup, so a status fault works on a path that names no file.
        if (faults.status)
            return Status(*faults.status, version, keepAlive, faults);

        const auto file = Resolve(options_.root, path);
        if (!file)
            return Simple(404, version, keepAlive);
        const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Simple(403, version, keepAlive);
        // Closes the descriptor on every return below, including those taken when the client goes
        // away in the middle of the body.
        struct FdCloser {
            int fd;
            ~FdCloser() { ::close(fd); }
        } closer{fd};
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return Simple(500, version, keepAlive);
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);

        // One range of the form bytes=a-b, a- or -n; anything else serves the whole file.
        std::uint64_t from = 0;
        // The bytes to send are from up to but not including to, whereas the last byte in a Range
        // header is included.
        std::uint64_t to = size;
        int code = 200;
        // Faults that end the connection always work on the whole file, so a truncate count is
        // measured from its first byte.
        if (const auto range = request.headers.find("range");
            range != request.headers.end() && !faults.EndsConnection()) {
            const std::string& value = range->second;
            if (value.rfind("bytes=", 0) == 0 && value.find(',') == std::string::npos) {
                const std::string spec = value.substr(6);
                const auto dash = spec.find('-');
                std::uint64_t first = 0;
                std::uint64_t last = 0;
                const bool hasFirst = dash != std::string::npos && ParseNumber(spec.substr(0, dash), first);
                const bool hasLast = dash != std::string::npos && ParseNumber(spec.substr(dash + 1), last);
                // For a file of 1000 bytes, "200-299" gives from 200 and to 300, "990-2000" is cut
                // to the 10 bytes from 990, and "-200" starts at 800. A bare "-" has neither
                // number and gets the whole file with 200.
                if (hasFirst || hasLast) {
                    if (!hasFirst) {
                        // A suffix longer than the file would take size - last below zero, so it
                        // starts at the first byte instead.
                        from = last >= size ? 0 : size - last;
                    } else {
                        // A start at or past the end gets 416, and so does a reversed range such
                        // as "5-2".
                        if (first >= size || (hasLast && last < first))
                            return Unsatisfiable(version, keepAlive, size);
                        from = first;
                        to = hasLast ? std::min(last + 1, size) : size;
                    }
                    code = 206;
                }
            }
        }

        std::string answer = faults.badStatus
                                 ? "ICY 200 OK\r\n"
                                 : version + " " + std::to_string(code) + " " + Reason(code) + "\r\n";
        // The status line travels in the first batch. SendHeaderLines empties answer after each
        // batch, so the usual headers below are not mixed with text already sent; with a count of
        // 0 the status line simply stays in answer.
        if (faults.headerLines && !SendHeaderLines(answer, *faults.headerLines))
            return false;
        if (!faults.noHeaders) {
            std::vector<std::pair<std::string, std::string>> headers;
            // Without a length, the close of the connection is all that tells the client where the
            // body ends.
            if (!faults.noLength && !faults.endless)
                headers.emplace_back("Content-Length", std::to_string(to - from));
            headers.emplace_back("Content-Type", ContentType(*file));
            headers.emplace_back("Accept-Ranges", "bytes");
            if (code == 206)
                headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(to - 1) + "/" +
                                                          std::to_string(size));
            headers.emplace_back("Connection", keepAlive ? "keep-alive" : "close");
            for (auto& [name, value] : headers)
                answer += (faults.lowercase ? Lower(name) : name) + ": " + value + "\r\n";
        }
        answer += "\r\n";
        if (!Send(answer))
            return false;
        // HEAD gets the same headers as GET would, and stops before the faults that act on the
        // body.
        if (request.method == "HEAD")
            return keepAlive;

        if (faults.stall) {
            // Silence until the client gives up and closes.
            char byte = 0;
            boost::system::error_code error;
            // Bytes the client still sends are read and dropped. The read fails when the client
            // closes, and that ends the wait.
            while (!error)
                socket_.read_some(asio::buffer(&byte, 1), error);
            return false;
        }
        if (faults.endless) {
            const std::string pattern(kChunk, 'e');
            while (Send(pattern)) {
            }
            return false;
        }
        std::uint64_t count = to - from;
        std::uint64_t padding = 0;
        if (faults.truncate) {
            // For a file of 1000 bytes, truncate=400 sends 400 bytes and no padding, and
            // truncate=1200 sends the 1000 bytes and 200 zeros. Content-Length says 1000 in both
            // cases.
            padding = *faults.truncate > count ? *faults.truncate - count : 0;
            count = std::min(count, *faults.truncate);
        }
        if (!SendFile(fd, from, count, faults.slow))
            return false;
        if (padding > 0 && !Send(std::string(padding, '\0')))
            return false;
        return keepAlive;
    }

    bool SendFile(int fd, std::uint64_t offset, std::uint64_t count, std::optional<std::uint64_t> slow) {
        // A slow answer goes in ten pieces a second.
        const std::size_t piece =
            slow ? static_cast<std::size_t>(std::max<std::uint64_t>(1, *slow / 10)) : kChunk;
        // With slow=5000 a piece is 500 bytes, sent about every 100 ms. A piece is at least one
        // byte, since an empty buffer would make pread return 0 and end the answer as a failure.
        std::vector<char> data(std::min(piece, kChunk));
        while (count > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size()));
            const ssize_t got = ::pread(fd, data.data(), want, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file became shorter after its size was taken. The promised length can
            // no longer be met, so the caller closes the connection.
            if (got <= 0)
                return false;
            boost::system::error_code error;
            asio::write(socket_, asio::buffer(data.data(), static_cast<std::size_t>(got)), error);
            if (error)
                return false;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::uint64_t>(got);
            // No pause after the last piece, so a kept connection is ready for the next request at
            // once.
            if (slow && count > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The status line, then `count` filler lines of 64 bytes, written in large pieces.
    bool SendHeaderLines(std::string& answer, std::uint64_t count) {
        // The name with its colon and space is 10 bytes, the filler 52 and the line end 2, which
        // makes 64.
        const std::string line = "X-Filler: " + std::string(52, 'f') + "\r\n";
        constexpr std::uint64_t kLinesPerWrite = kChunk / 64;
        // A batch is 1024 lines, so 2500 lines go out as 1024, 1024 and 452. Sending in batches
        // keeps memory small for a huge count and notices a client that has gone.
        for (std::uint64_t sent = 0; sent < count;) {
            for (std::uint64_t i = 0; i < kLinesPerWrite && sent < count; ++i, ++sent)
                answer += line;
            if (!Send(answer))
                return false;
            answer.clear();
        }
        return true;
    }

    bool Send(const std::string& bytes) {
        boost::system::error_code error;
        // asio::write goes on until all bytes are sent or an error occurs, so true means that
        // nothing was left over.
        asio::write(socket_, asio::buffer(bytes), error);
        return !error;
    }

    bool Simple(int code, const std::string& version, bool keepAlive) {
        const std::string body = std::string(Reason(code)) + "\n";
        // Send stands before keepAlive so that the answer goes out even when the connection is to
        // close. A failed send also returns false, which ends the loop in Run.
        return Send(version + " " + std::to_string(code) + " " + Reason(code) + "\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n" +
                    (keepAlive ? "" : "Connection: close\r\n") + "\r\n" + body) &&
               keepAlive;
    }

    bool Status(int code, const std::string& version, bool keepAlive, const Faults& faults) {
        std::string answer = version + " " + std::to_string(code) + " " + Reason(code) + "\r\n";
        const std::string name = faults.lowercase ? "content-length" : "Content-Length";
        // A redirect needs a target. This one leads to "/", which itself answers 404.
        if (code >= 300 && code < 400)
            answer += "Location: /\r\n";
        // An explicit zero length lets the client see the end of the answer while the connection
        // stays open.
        answer += name + ": 0\r\n";
        answer += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
        return Send(answer) && keepAlive;
    }

    bool Unsatisfiable(const std::string& version, bool keepAlive, std::uint64_t size) {
        // The star stands in place of a range and the number is the full size, so a client can
        // learn the length from the refusal.
        return Send(version + " 416 " + Reason(416) + "\r\nContent-Range: bytes */" + std::to_string(size) +
                    "\r\nContent-Length: 0\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n") &&
               keepAlive;
    }

    tcp::socket socket_;
    // These refer to objects in main, which must outlive the connection threads. They do because
    // main leaves through _Exit without destroying them.
    const Options& options_;
    update_server::Tracker& tracker_;
    HeadLog& log_;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Each option takes a value, so a name in last place is an error. A repeated option keeps
        // its last value.
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--root") {
            options.root = value;
        } else if (name == "--port") {
            std::uint64_t port = 0;
            // The limit is checked before the cast, since 65536 would otherwise wrap to 0 and
            // select a free port.
            if (!ParseNumber(value, port) || port > 65535)
                return false;
            options.port = static_cast<std::uint16_t>(port);
        } else if (name == "--log") {
            options.logFile = value;
        } else {
            return false;
        }
    }
    return !options.root.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: update_server --root DIR [--port N] [--log FILE]\n");
        return 2;
    }
    std::error_code error;
    // Resolve compares canonical file paths with this root, so a relative root or one reached
    // through a link would not match them.
    options.root = std::filesystem::canonical(options.root, error);
    if (error || !std::filesystem::is_directory(options.root)) {
        std::fprintf(stderr, "update_server: no folder %s\n", options.root.c_str());
        return 2;
    }
    HeadLog log(options.logFile);
    if (!log.valid(options.logFile)) {
        std::fprintf(stderr, "update_server: cannot open the log %s\n", options.logFile.c_str());
        return 2;
    }

    // The stop signals are taken by sigwait below; every thread made later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a client that has closed then returns an error, which ends that connection,
    // instead of a signal that would end the whole server.
    std::signal(SIGPIPE, SIG_IGN);

    asio::io_context io;
    tcp::acceptor acceptor(io);
    try {
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
        acceptor.open(endpoint.protocol());
        // Lets a restarted server bind the same fixed port while old connections on it are still
        // in their closing wait.
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
    } catch (const boost::system::system_error& failure) {
        std::fprintf(stderr, "update_server: cannot listen: %s\n", failure.what());
        return 1;
    }
    // Printed after listen, so whoever reads the line can connect straight away.
    std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    // Output to a pipe is buffered, and without the flush a waiting reader would not see the port.
    std::fflush(stdout);

    update_server::Tracker tracker;
    // Accepting runs on its own thread because main waits for the stop signal. The captures by
    // reference hold because main stays in its frame until the process ends.
    std::thread([&] {
        for (;;) {
            boost::system::error_code failure;
            tcp::socket socket(io);
            acceptor.accept(socket, failure);
            if (failure)
                continue;
            boost::system::error_code ignored;
            // Small writes go out at once instead of being gathered, which keeps the pace of a
            // slow answer. A failure here only changes timing, so it is ignored.
            socket.set_option(tcp::no_delay(true), ignored);
            // One thread per connection lets a stalled or endless answer run without holding up
            // other clients. The lambda owns the Connection, which is destroyed when its thread
            // ends.
            std::thread([connection =
                             std::make_shared<Connection>(std::move(socket), options, tracker, log)] {
                connection->Run();
            }).detach();
        }
    }).detach();

    int received = 0;
    sigwait(&stopSignals, &received);
    // Connections may be mid-answer on their threads; the process ends under them.
    std::fflush(nullptr);
    // Leaves without running destructors, because detached threads may still be using the log, the
    // tracker and the options. _Exit need not flush open streams, hence the flush before it.
    std::_Exit(0);
}
