#include "launcher/transfer/HttpClient.h"

// Boost 1.74 Asio uses std::exchange without including <utility> under C++20.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kRequestReserve = 512;
constexpr std::size_t kReadSize = 65536;
// The status line's line end is kept in front of the header lines, so that the head always ends at the
// first blank line: a plain search that the read resumes where it stopped.
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxHostName = 253;

bool HasControlBytes(const nstl::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// What a name server would refuse anyway: refused here, so that no query leaves the machine for it.
bool IsValidHostName(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostName)
        return false;
    std::size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            label = 0;
            continue;
        }
        if (++label > kMaxLabel)
            return false;
    }
    return true;
}

// A blank is the one byte a request line cannot carry as it is; every other byte goes unchanged.
std::string RequestPath(const nstl::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

} // namespace

struct HttpClient::Core {
    asio::io_context io;
    tcp::resolver resolver{io};
    tcp::socket socket{io};
    std::vector<tcp::endpoint> endpoints;
    std::size_t nextEndpoint = 0;
    asio::streambuf request;
    // Holds the status line and the header lines; a head that does not fit fails the read.
    asio::streambuf response{HttpClient::kHeadLimit};
    // The body the listeners see is body[0, bodySize); the rest is room for the next read.
    std::vector<char> body;
    std::size_t bodySize = 0;
    // Completions of an earlier request are recognised by this and ignored.
    unsigned generation = 0;
    // Set by the client's destructor; read by a handler after it raised an event.
    bool destroyed = false;
    bool polling = false;
};

HttpClient::HttpClient() : core_(std::make_shared<Core>()) {
    core_->request.prepare(kRequestReserve);
    core_->response.prepare(kHeadLimit);
    core_->body.resize(kReadSize);
}

HttpClient::~HttpClient() {
    Core& core = *core_;
    core.destroyed = true;
    boost::system::error_code ignored;
    core.resolver.cancel();
    core.socket.close(ignored);
}

void HttpClient::Get(const nstl::string& host, std::uint16_t port, const nstl::string& path,
                     std::int64_t timeoutMs) {
    Core& core = *core_;
    const unsigned generation = ++core.generation;
    boost::system::error_code ignored;
    core.resolver.cancel();
    core.socket.close(ignored);
    // Inside a poll (an owner asking for the next file from an event) Update restarts the service.
    if (!core.polling)
        core.io.restart();

    timeout_ = timeoutMs;
    idleTime_ = 0;
    done_ = false;
    phase_ = Phase::kActive;
    watching_ = false;
    windowBytes_ = 0;
    windowTime_ = 0;
    answerBytes_ = 0;
    answerTime_ = 0;
    slowTime_ = 0;
    bodyReceived_ = 0;
    contentLength_ = -1;
    core.request.consume(core.request.size());
    core.response.consume(core.response.size());
    core.bodySize = 0;
    core.endpoints.clear();
    core.nextEndpoint = 0;

    Core* const corePtr = &core;
    const auto failLater = [&](int code) {
        asio::post(core.io, [this, corePtr, generation, code] {
            if (corePtr->generation == generation)
                Fail(code);
        });
    };
    // A line break in either would let the caller's text write headers of its own.
    if (HasControlBytes(host) || HasControlBytes(path)) {
        failLater(3);
        return;
    }

    std::ostream request(&core.request);
    request << "GET " << RequestPath(path) << " HTTP/1.0\r\n"
            << "Host: " << host.c_str() << "\r\n"
            << "Accept: */*\r\n"
            << "Connection: close\r\n\r\n";

    const std::string hostText(host.c_str(), host.size());
    boost::system::error_code numeric;
    const asio::ip::address address = asio::ip::make_address(hostText, numeric);
    if (!numeric) {
        core.endpoints.emplace_back(address, port);
        asio::post(core.io, [this, corePtr, generation] {
            if (corePtr->generation == generation)
                StartConnect();
        });
        return;
    }
    if (!IsValidHostName(hostText)) {
        failLater(6);
        return;
    }
    core.resolver.async_resolve(hostText, std::to_string(port), tcp::resolver::address_configured,
                                [this, corePtr, generation](const boost::system::error_code& error,
                                                            const tcp::resolver::results_type& results) {
                                    if (corePtr->generation != generation)
                                        return;
                                    if (error || results.empty()) {
                                        Fail(6);
                                        return;
                                    }
                                    for (const auto& entry : results)
                                        corePtr->endpoints.push_back(entry.endpoint());
                                    StartConnect();
                                });
}

void HttpClient::StartConnect() {
    if (!ConnectNext())
        Fail(8);
}

bool HttpClient::ConnectNext() {
    Core& core = *core_;
    if (core.nextEndpoint >= core.endpoints.size())
        return false;
    boost::system::error_code ignored;
    if (core.socket.is_open())
        core.socket.close(ignored);
    done_ = false;
    const tcp::endpoint endpoint = core.endpoints[core.nextEndpoint++];
    Core* const corePtr = &core;
    const unsigned generation = core.generation;
    core.socket.async_connect(endpoint, [this, corePtr, generation](const boost::system::error_code& error) {
        if (corePtr->generation == generation)
            OnConnect(!error);
    });
    return true;
}

void HttpClient::OnConnect(bool ok) {
    if (!ok) {
        if (!ConnectNext())
            Fail(8);
        return;
    }
    Core& core = *core_;
    Core* const corePtr = &core;
    const unsigned generation = core.generation;
    asio::async_write(core.socket, core.request,
                      [this, corePtr, generation](const boost::system::error_code& error, std::size_t) {
                          if (corePtr->generation == generation)
                              OnRequestSent(!error);
                      });
}

void HttpClient::OnRequestSent(bool ok) {
    if (!ok) {
        Fail(3);
        return;
    }
    watching_ = true;
    Core& core = *core_;
    Core* const corePtr = &core;
    const unsigned generation = core.generation;
    asio::async_read_until(
        core.socket, core.response, "\r\n",
        [this, corePtr, generation](const boost::system::error_code& error, std::size_t lineLength) {
            if (corePtr->generation == generation)
                OnStatusLine(!error, lineLength);
        });
}

void HttpClient::OnStatusLine(bool ok, std::size_t lineLength) {
    if (!ok) {
        Fail(3);
        return;
    }
    Core& core = *core_;
    CountAnswer(core.response.size());
    const auto begin = asio::buffers_begin(core.response.data());
    const std::string line(begin, begin + static_cast<std::ptrdiff_t>(lineLength - 2));
    core.response.consume(lineLength - 2);
    std::istringstream status(line);
    std::string version;
    int code = 0;
    status >> version >> code;
    if (!status || version.rfind("HTTP/", 0) != 0) {
        FailStatus(-1);
        return;
    }
    switch (code) {
    case 200:
        break;
    case 403:
    case 404:
        FailStatus(-4);
        return;
    case 500:
        FailStatus(-5);
        return;
    default:
        FailStatus(-1);
        return;
    }
    const std::size_t before = core.response.size();
    Core* const corePtr = &core;
    const unsigned generation = core.generation;
    asio::async_read_until(
        core.socket, core.response, std::string(kHeadEnd),
        [this, corePtr, generation, before](const boost::system::error_code& error, std::size_t headLength) {
            if (corePtr->generation != generation)
                return;
            CountAnswer(corePtr->response.size() - std::min(before, corePtr->response.size()));
            OnHeaders(!error, headLength);
        });
}

void HttpClient::OnHeaders(bool ok, std::size_t headLength) {
    // A head past kHeadLimit ends the read with an error too.
    if (!ok) {
        Fail(3);
        return;
    }
    Core& core = *core_;
    const auto begin = asio::buffers_begin(core.response.data());
    // Without the status line's line end in front.
    const std::string head(begin + 2, begin + static_cast<std::ptrdiff_t>(headLength));
    core.response.consume(headLength);

    HeaderMap headers;
    std::size_t at = 0;
    while (at < head.size()) {
        const std::size_t end = head.find('\n', at);
        const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? head.size() : end + 1;
        if (line == "\r")
            break;
        if (line.find("Content-Length") == std::string::npos)
            continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0)
            continue;
        std::size_t valueStart = colon + 2;
        while (line.compare(valueStart, 2, ": ") == 0)
            valueStart += 2;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(valueStart);
        headers[nstl::string(name.c_str())] = nstl::string(value.c_str());
        char* numberEnd = nullptr;
        const long long length = std::strtoll(value.c_str(), &numberEnd, 10);
        // Only the header itself sets the length the body is held to, not one that merely contains the name.
        if (name == "Content-Length" && numberEnd != value.c_str() && length >= 0 &&
            (*numberEnd == '\r' || *numberEnd == '\0'))
            contentLength_ = length;
    }

    // What came with the head is the body's start.
    const std::size_t early = core.response.size();
    if (core.body.size() < early + kReadSize)
        core.body.resize(early + kReadSize);
    asio::buffer_copy(asio::buffer(core.body.data(), early), core.response.data());
    core.response.consume(early);
    core.bodySize = early;
    bodyReceived_ = early;
    if (!headers.empty()) {
        Core* const corePtr = &core;
        headersEvent.Invoke(&headers);
        if (corePtr->destroyed || phase_ != Phase::kActive)
            return;
    }
    if ((contentLength_ >= 0 && bodyReceived_ > static_cast<std::uint64_t>(contentLength_)) ||
        bodyReceived_ > bodyLimit_) {
        Fail(3);
        return;
    }
    ReadBody();
}

void HttpClient::ReadBody() {
    Core& core = *core_;
    if (core.body.size() < core.bodySize + kReadSize)
        core.body.resize(core.bodySize + kReadSize);
    Core* const corePtr = &core;
    const unsigned generation = core.generation;
    core.socket.async_read_some(
        asio::buffer(core.body.data() + core.bodySize, kReadSize),
        [this, corePtr, generation](const boost::system::error_code& error, std::size_t received) {
            if (corePtr->generation == generation)
                OnBody(!error, error == asio::error::eof, received);
        });
}

void HttpClient::OnBody(bool ok, bool endOfStream, std::size_t received) {
    Core& core = *core_;
    if (ok) {
        core.bodySize += received;
        bodyReceived_ += received;
        CountAnswer(received);
        // Past the announced length, or past what any file of ours can be: the answer is not the file.
        if ((contentLength_ >= 0 && bodyReceived_ > static_cast<std::uint64_t>(contentLength_)) ||
            bodyReceived_ > bodyLimit_) {
            Fail(3);
            return;
        }
        Core* const corePtr = &core;
        const bool consumed = progressEvent.Invoke(core.body.data(), core.bodySize);
        if (corePtr->destroyed || phase_ != Phase::kActive)
            return;
        if (consumed)
            core.bodySize = 0;
        ReadBody();
        return;
    }
    if (endOfStream && !done_) {
        // A close before the announced length is a cut connection, not the end of the file.
        if (contentLength_ >= 0 && bodyReceived_ != static_cast<std::uint64_t>(contentLength_)) {
            Fail(3);
            return;
        }
        done_ = true;
        phase_ = Phase::kDone;
        watching_ = false;
        completeEvent.Invoke(core.body.data(), core.bodySize);
        return;
    }
    Fail(3);
}

bool HttpClient::Update(std::uint64_t elapsedMs) {
    // Kept here so that the I/O service outlives a handler in which the owner releases the client.
    const std::shared_ptr<Core> core = core_;
    if (phase_ == Phase::kFailed || phase_ == Phase::kIdle)
        return false;
    // A service that ran out of work stays stopped until restarted: the next request would never run.
    if (core->io.stopped())
        core->io.restart();
    std::size_t ran = 0;
    try {
        core->polling = true;
        ran = core->io.poll_one();
        core->polling = false;
    } catch (const std::exception&) {
        core->polling = false;
        if (core->destroyed)
            return false;
        Fail(11);
        return false;
    }
    if (core->destroyed)
        return false;
    if (phase_ == Phase::kFailed)
        return true;
    if (ran > 0)
        idleTime_ = 0;
    else
        idleTime_ += elapsedMs;
    if (watching_) {
        const auto timeout = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout_, 0));
        windowTime_ += elapsedMs;
        if (windowTime_ > timeout) {
            if (windowBytes_ < kTrickleBytes) {
                Fail(9);
                return false;
            }
            windowTime_ = 0;
            windowBytes_ = 0;
        }
        if (answerBytes_ > 0) {
            answerTime_ += elapsedMs;
            if (answerBytes_ * 1000 < kRateFloorBytesPerSecond * answerTime_)
                slowTime_ += elapsedMs;
            else
                slowTime_ = 0;
            if (slowTime_ > kRateGraceMs) {
                Fail(9);
                return false;
            }
        }
    }
    if (idleTime_ > static_cast<std::uint64_t>(std::max<std::int64_t>(timeout_, 0))) {
        Fail(9);
        return false;
    }
    return true;
}

void HttpClient::CountAnswer(std::size_t bytes) {
    windowBytes_ += bytes;
    answerBytes_ += bytes;
}

void HttpClient::Fail(int code) {
    phase_ = Phase::kFailed;
    watching_ = false;
    errorEvent.Invoke(code);
}

void HttpClient::FailStatus(int code) {
    phase_ = Phase::kFailed;
    watching_ = false;
    statusEvent.Invoke(code);
}
