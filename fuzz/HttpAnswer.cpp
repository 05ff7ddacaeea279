// The HTTP client reading an answer of any bytes: a loopback server started by the target writes the
// bytes as its whole answer and closes. Whatever the bytes, exactly one outcome arrives; a completed
// body is the answer's tail, no longer than the body limit, and exactly Content-Length long when
// the head names one.
#include "FuzzSupport.h"
#include "launcher/transfer/HttpClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint64_t kBodyLimit = 8192;

class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz_support::Fail(__FILE__, __LINE__, "no loopback listener");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return port_; }

    // One connection: the request is read up to its blank line, the answer written, the socket closed.
    void Answer(const std::string& answer) const {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(peer);
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class Outcome : public RefCounter {
public:
    int outcomes = 0;
    bool completed = false;
    std::string body;
    std::string contentLength;
    bool hasContentLength = false;

    bool OnError(int) { return ++outcomes, false; }
    bool OnStatus(int) { return ++outcomes, false; }
    bool OnHeaders(const HttpClient::HeaderMap* headers) {
        FUZZ_CHECK(headers != nullptr);
        for (const auto& [name, value] : *headers) {
            // Any line that holds the header's name anywhere comes as an entry too, split at its first
            // ": "; only the header itself counts.
            if (name == nstl::string("Content-Length")) {
                hasContentLength = true;
                contentLength = std::string(value.c_str(), value.size());
            }
        }
        return false;
    }
    bool OnProgress(const char*, std::size_t size) {
        FUZZ_CHECK(size <= kBodyLimit);
        return false;
    }
    bool OnComplete(const char* data, std::size_t size) {
        ++outcomes;
        completed = true;
        body.assign(data, size);
        return false;
    }
};

// The number a Content-Length value gives, or -1 when it is no plain decimal number.
long long Declared(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    long long number = 0;
    std::size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < 18; ++i, ++digits)
        number = number * 10 + (value[i] - '0');
    if (i < value.size() && value[i] == '\r')
        ++i;
    return digits != 0 && i == value.size() ? number : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    static const Listener listener;
    const std::string answer = fuzz_support::Text(data, size);
    Strong<Outcome> outcome(new Outcome);
    Strong<HttpClient> client(new HttpClient);
    client->SetBodyLimit(kBodyLimit);
    client->errorEvent.Connect<&Outcome::OnError>(outcome.Get());
    client->statusEvent.Connect<&Outcome::OnStatus>(outcome.Get());
    client->headersEvent.Connect<&Outcome::OnHeaders>(outcome.Get());
    client->progressEvent.Connect<&Outcome::OnProgress>(outcome.Get());
    client->completeEvent.Connect<&Outcome::OnComplete>(outcome.Get());
    client->Get("127.0.0.1", listener.Port(), "/CurrentVersion.xdb", 10000);
    std::thread server([&] { listener.Answer(answer); });
    // The client's clock follows the real one; a hang is the fuzzer's to see.
    auto last = std::chrono::steady_clock::now();
    while (outcome->outcomes == 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        if (!client->Update(static_cast<std::uint64_t>(elapsed)) && outcome->outcomes == 0)
            break;
        if (outcome->outcomes == 0)
            std::this_thread::yield();
    }
    server.join();
    FUZZ_CHECK(outcome->outcomes == 1);
    if (!outcome->completed)
        return 0;
    FUZZ_CHECK(outcome->body.size() <= kBodyLimit);
    // The server closes after the answer: the body is its tail.
    FUZZ_CHECK(outcome->body.size() < answer.size());
    FUZZ_CHECK(answer.compare(answer.size() - outcome->body.size(), outcome->body.size(), outcome->body) ==
               0);
    if (outcome->hasContentLength) {
        const long long declared = Declared(outcome->contentLength);
        if (declared >= 0)
            FUZZ_CHECK_SHOW(static_cast<long long>(outcome->body.size()) == declared, outcome->contentLength);
    }
    return 0;
}
