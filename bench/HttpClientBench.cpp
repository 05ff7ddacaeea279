// The HTTP client fetching 128 MiB from the update server stand-in, polled back to back, against curl
// fetching the same file over HTTP/1.0; then the rate at one poll per 10 ms, the launcher's timer
// period. Prints "HttpClient: ratio R" last, R = curl's time / ours (above 1: we are faster).

#include "basic/Strong.h"
#include "launcher/transfer/HttpClient.h"
#include "platform/Process.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Must stay a multiple of the 1 MiB block that main writes, or the file would come out longer than
// this and the byte check would fail.
constexpr std::size_t kFileSize = 128u * 1024 * 1024;
using Clock = std::chrono::steady_clock;

// Counts what arrives without keeping it. The last piece comes with OnComplete, so bytes is the
// whole length only after both handlers have added their share.
class Sink : public RefCounter {
public:
    bool OnProgress(const char*, std::size_t length) {
        bytes += length;
        return true;
    }
    void OnComplete(const char*, std::size_t length) {
        bytes += length;
        ended = true;
    }
    void OnError(int code) {
        error = code;
        ended = true;
    }
    std::size_t bytes = 0;
    int error = 0;
    bool ended = false;
};

// One download with its own counter. The events are given a plain pointer to the sink, which the
// sink member keeps alive while the client is polled.
struct Fetch {
    Strong<HttpClient> client{new HttpClient};
    Strong<Sink> sink{new Sink};
    // The handlers are connected before Get, so an event raised during that call is not lost.
    Fetch(std::uint16_t port) {
        client->progressEvent.Connect<&Sink::OnProgress>(sink.Get());
        client->completeEvent.Connect<&Sink::OnComplete>(sink.Get());
        client->errorEvent.Connect<&Sink::OnError>(sink.Get());
        // A status event goes to the error handler too, so it ends the fetch and its code lands in
        // error.
        client->statusEvent.Connect<&Sink::OnError>(sink.Get());
        client->Get("127.0.0.1", port, "/big.bin", 30000);
    }
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

int main() {
    testing_support::TempDir root;
    {
        // The inner scope closes the stream, so all 128 blocks are written out before the server
        // starts.
        std::ofstream out(root / "big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + (i >> 9));
        for (std::size_t written = 0; written < kFileSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    auto server = testing_support::StandIn::Start(UPDATE_SERVER, {"--root", root.path().string()});

    // Ours, back to back.
    Fetch fetch(server.port());
    const auto ourStart = Clock::now();
    // Polls without a pause. Update returning false also ends the loop; if the download was not
    // complete by then, the byte count below exposes it.
    while (!fetch.sink->ended && fetch.client->Update(0)) {
    }
    const double ours = Seconds(Clock::now() - ourStart);
    if (fetch.sink->error != 0 || fetch.sink->bytes != kFileSize) {
        std::fprintf(stderr, "HttpClient failed: code %d after %zu bytes\n", fetch.sink->error,
                     fetch.sink->bytes);
        return 1;
    }

    // curl, started directly.
    platform::ProcessStartInfo info;
    info.program = "/usr/bin/curl";
    // The list begins with the program itself, as argv does.
    info.arguments = {"/usr/bin/curl",
                      "--http1.0",
                      "-s",
                      "-o",
                      "/dev/null",
                      "http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin"};
    std::error_code error;
    const auto curlStart = Clock::now();
    platform::Process curl = platform::Process::Start(info, error);
    if (!curl) {
        std::fprintf(stderr, "cannot start curl: %s\n", error.message().c_str());
        return 1;
    }
    curl.Wait();
    const double theirs = Seconds(Clock::now() - curlStart);
    // Checked so that a curl that gave up early is not taken for a fast one.
    if (curl.ExitCode() != 0u) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }

    // One poll per 10 ms for two seconds: what the launcher's timer lets through.
    Fetch paced(server.port());
    const auto pacedStart = Clock::now();
    // Ends after two seconds even though the file is unfinished; only the rate matters here.
    while (!paced.sink->ended && Clock::now() - pacedStart < std::chrono::seconds(2)) {
        paced.client->Update(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Divides by the time that really passed, as sleeps run over. Each round takes at least 10 ms,
    // so two seconds hold about 200 polls at most, and the rate shows how much one poll takes in.
    const double pacedRate = static_cast<double>(paced.sink->bytes) / Seconds(Clock::now() - pacedStart);

    const double mib = static_cast<double>(kFileSize) / (1024.0 * 1024.0);
    std::printf("HttpClient back to back: %.3f s (%.1f MiB/s)\n", ours, mib / ours);
    std::printf("curl --http1.0: %.3f s (%.1f MiB/s)\n", theirs, mib / theirs);
    std::printf("HttpClient at one poll per 10 ms: %.2f MiB/s\n", pacedRate / (1024.0 * 1024.0));
    // With curl at 0.30 s and the client at 0.20 s this prints 1.500.
    std::printf("HttpClient: ratio %.3f\n", theirs / ours);
    return 0;
}
