#pragma once

// One HTTP/1.0 GET at a time, advanced only from its owner's timer: every network completion runs
// inside Update, on the owner's (UI) thread. Outcomes arrive through the listener lists: a request
// that succeeds raises headersEvent (at most once), progressEvent (per read of body bytes) and
// completeEvent; one that fails raises exactly one errorEvent or statusEvent and then nothing more
// until the next Get.
//
// Transport error codes: 3 sending or receiving failed (also a body that is cut short or runs past its
// Content-Length or the body limit, and a host or path with control bytes), 6 the host cannot be
// resolved, 8 no address accepted the connection, 9 the server went quiet or nearly so (no completion
// for longer than the time-out, under 1 KiB of answer in a time-out-long stretch, or an answer that
// has come slower on average than the rate floor for longer than the grace period), 11 the poll
// failed. A head (status line and header lines) longer than kHeadLimit fails with error 3 too.
// Status codes: -1 not HTTP or a status other than 200/403/404/500, -4 403 or 404, -5 500.
//
// An owner may release the client from inside any of its events: the client touches nothing of
// itself after raising one.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class HttpClient : public RefCounter {
public:
    // At most one entry: "Content-Length" and its value as the server wrote it, carriage return kept.
    using HeaderMap = std::map<nstl::string, nstl::string>;

    static constexpr std::uint64_t kDefaultBodyLimit = 256ull * 1024 * 1024;
    // The status line and header lines together; the servers we talk to send a few hundred bytes.
    static constexpr std::size_t kHeadLimit = 32 * 1024;

    // How slow an answer may be. Measured on the owner's clock (the elapsed times given to Update),
    // from the request's sending on (window) or from the first byte of the answer (average):
    //  - window: less than kTrickleBytes in a time-out-long stretch counts as a server gone quiet;
    //  - average: an answer whose bytes since its first one stay below kRateFloorBytesPerSecond on
    //    average for longer than kRateGraceMs fails too, so that a trickle that satisfies the window
    //    cannot hold a request for ever. What such a request can still take is bounded by the body
    //    limit: at most limit / floor + grace.
    static constexpr std::uint64_t kTrickleBytes = 1024;
    static constexpr std::uint64_t kRateFloorBytesPerSecond = 2048;
    static constexpr std::uint64_t kRateGraceMs = 60000;

    HttpClient();
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request for `path` on host:port. The previous request, if any, is dropped. Never raises
    // an event itself: even a request refused at once reports through the first Update.
    void Get(const nstl::string& host, std::uint16_t port, const nstl::string& path, std::int64_t timeoutMs);

    // Runs at most one ready completion. False after the request failed on the poll (11) or on
    // silence (9), or when the client was released inside the call.
    bool Update(std::uint64_t elapsedMs);

    // The largest body accepted; a longer one fails with error 3.
    void SetBodyLimit(std::uint64_t bytes) { bodyLimit_ = bytes; }

    EventList<int> errorEvent;
    EventList<int> statusEvent;
    EventList<const HeaderMap*> headersEvent;
    // The body held so far; a true answer lets the client drop it.
    EventList<const char*, std::size_t> progressEvent;
    // The body not yet dropped, at the end of the stream.
    EventList<const char*, std::size_t> completeEvent;

private:
    struct Core;
    enum class Phase { kIdle, kActive, kDone, kFailed };

    void StartConnect();
    bool ConnectNext();
    void OnConnect(bool ok);
    void OnRequestSent(bool ok);
    void OnStatusLine(bool ok, std::size_t lineLength);
    void OnHeaders(bool ok, std::size_t headLength);
    void ReadBody();
    void OnBody(bool ok, bool endOfStream, std::size_t received);

    // Bytes of the answer arrived: for the quiet watch and the average rate.
    void CountAnswer(std::size_t bytes);
    // Each raises its event as the last thing it does with the client.
    void Fail(int code);
    void FailStatus(int code);

    std::shared_ptr<Core> core_;
    std::uint64_t idleTime_ = 0;
    std::int64_t timeout_ = 0;
    bool done_ = false;
    Phase phase_ = Phase::kIdle;
    // Bytes of answer in the current stretch of the quiet watch, and its length so far; the watch
    // starts once the request has been sent.
    bool watching_ = false;
    std::uint64_t windowBytes_ = 0;
    std::uint64_t windowTime_ = 0;
    // Bytes of answer since the first one, the time since it came, and how long the average has
    // stayed below the rate floor without a break.
    std::uint64_t answerBytes_ = 0;
    std::uint64_t answerTime_ = 0;
    std::uint64_t slowTime_ = 0;
    std::uint64_t bodyLimit_ = kDefaultBodyLimit;
    std::uint64_t bodyReceived_ = 0;
    std::int64_t contentLength_ = -1;
};
