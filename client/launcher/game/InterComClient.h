#pragma once

// The link with the portal client: one thread finds the client's socket (starting the client when
// none answers), frames messages into packets and hands whole messages to and from the UI thread
// through queues under one lock. It knows nothing of what the messages say.

#include "nstl/String.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class WorkerThread;
}

namespace PZInterCom {

using Bytes = std::vector<std::uint8_t>;
using HelloValues = std::array<std::uint32_t, 5>;

inline constexpr std::uint8_t kPacketVersion = 2;
inline constexpr std::uint8_t kKindHello = 0;
inline constexpr std::uint8_t kKindFragment = 1;
inline constexpr std::uint8_t kKindLast = 2;
inline constexpr std::size_t kBufferSize = 0x8000;
// A message that grows beyond this while being assembled is dropped through its last fragment.
inline constexpr std::size_t kMaxMessage = 8u << 20;

// The two socket paths of an installation in the runtime folder: "PlayhallV4_<md5>_sys", then
// "PlayhallV4_<md5>". The digest is over the lower-cased absolute installation root in UTF-16LE
// units, '/' separators, without its trailing separator (a root given without one loses its last
// component, as the client computes it).
std::vector<std::string> PipeNames(const nstl::wstring& installRoot, const std::string& runtimeFolder);
// The name part alone ("PlayhallV4_<md5>").
std::string PipeBaseName(const nstl::wstring& installRoot);

// Packets of one message: kind 1 fragments of at most bufferSize - 4 payload bytes and a last kind 2
// (an empty message is one empty kind-2 packet).
std::vector<Bytes> FramePackets(const Bytes& message, std::size_t bufferSize);

// Turns the packets of the link, as received, into whole messages (each with a NUL appended). Packets
// that are not fragments of this protocol's version are passed over; a message that grows beyond
// kMaxMessage is dropped through its last fragment. Its own type so that the reassembly can be fed
// bytes directly, without a peer.
class PacketAssembler {
public:
    // The message the packet completes, if it completes one.
    std::optional<Bytes> Add(const std::uint8_t* packet, std::size_t count);
    // A new link starts with no message under way.
    void Reset();

private:
    Bytes reassembly;
    bool discarding = false;
};

// What the link needs from outside, replaceable in tests.
struct LinkSeams {
    std::function<std::uint64_t()> nowMs;                        // a monotonic clock
    std::function<void(const std::string& program)> startClient; // starts the program, no arguments
    unsigned pollMs = 100;                                       // the wait between attempts
    static LinkSeams Default();
};

struct LinkSettings {
    std::vector<std::string> paths;
    std::string clientProgram;
    unsigned launchDelayMs = 1000;
    int triesPerName = 3;
    std::size_t bufferSize = kBufferSize;
    HelloValues hello{};
};

class CInterComClient {
public:
    CInterComClient(LinkSettings settings, LinkSeams seams = LinkSeams::Default());
    virtual ~CInterComClient();
    CInterComClient(const CInterComClient&) = delete;
    CInterComClient& operator=(const CInterComClient&) = delete;

    // False (the message lost) while not connected.
    bool QueueMessage(const Bytes& message);
    // The oldest received message (with a NUL appended); `reconnected` tells a new connection since
    // the last call.
    std::optional<Bytes> PopMessage(bool& reconnected);
    bool IsConnected() const;
    // Drops the current link, with what it sent that was not yet taken, and goes on with the next name.
    void RequestClose();
    // The client is never started from now on.
    void SetNoStart();

    // Counters for tests: connection attempts made and client starts.
    std::uint64_t Attempts() const;
    // Waits (bounded) until at least `count` attempts were made; false when they never came.
    bool WaitForAttempts(std::uint64_t count) const;
    // Messages received and not yet taken.
    std::size_t PendingMessages() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<platform::WorkerThread> thread;
};

} // namespace PZInterCom
