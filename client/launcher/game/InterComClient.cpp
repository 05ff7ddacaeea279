/*
 * Runs the packet link to the portal client on a worker thread. The owner's calls only touch
 * queues and flags in Shared and signal its wake event; the thread in Run does the connecting,
 * sending, receiving and, after a delay, the starting of the client program. Outgoing messages are
 * cut into packets by FramePackets, and incoming packets are joined by PacketAssembler before they
 * reach the queue that PopMessage reads. The socket names derive from a hash of the install
 * folder. Fields under the mutex are shared by both sides, while the socket, packet queue and
 * assembler belong to the thread alone.
 */
#include "launcher/game/InterComClient.h"

#include "basic/StrProc.h"
#include "io/Md5.h"
#include "io/NFile.h"
#include "platform/CurrentProcess.h"
#include "platform/Process.h"
#include "platform/SeqPacketSocket.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <unistd.h>

namespace PZInterCom {

namespace {

constexpr unsigned kConnectedWaitMs = 60000;

Bytes HelloPacket(const HelloValues& hello) {
    // Uses the same four-byte header as other packets: version, kind, then the payload length with
    // the low byte first. The 20 stands for five values of four bytes, so it must change if the
    // number of hello values does.
    Bytes packet = {kPacketVersion, kKindHello, 20, 0};
    for (const std::uint32_t value : hello) {
        // Low byte first: 0x01020304 goes out as 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8)
            packet.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return packet;
}

} // namespace

std::string PipeBaseName(const nstl::wstring& installRoot) {
    nstl::string full = NFile::GetFullPath(StrProc::ToAnsi(installRoot));
    NFile::ReplaceChar(full, '\\', '/');
    nstl::wstring text = StrProc::ToWide(full);
    // The client's rule: trailing separators go; without one, the last component goes with them.
    bool removedSeparator = false;
    // Eats characters from the end until a separator has gone and something else follows.
    // "/opt/games/" loses only the slash and becomes "/opt/games", while "/opt/games" loses its
    // last component as well and becomes "/opt".
    while (!text.empty()) {
        const char16_t last = text[text.size() - 1];
        if (last == u'/' || last == u'\\') {
            removedSeparator = true;
        } else if (removedSeparator) {
            break;
        }
        text = text.substr(0, text.size() - 1);
    }
    MD5Context context;
    MD5Init(context);
    for (const char16_t unit : text) {
        const char16_t lower = StrProc::ToLowerW(unit);
        // The hash runs over lower-cased 16-bit units, low byte first. Case, byte order or
        // character width treated differently would give another name, and the two sides would not
        // meet.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(lower & 0xFF),
                                       static_cast<std::uint8_t>(lower >> 8)};
        MD5Update(context, bytes, 2);
    }
    MD5Final(context);
    std::string name = "PlayhallV4_";
    // Two hex digits and the terminator. The 16 digest bytes make 32 digits behind the
    // 11-character prefix.
    char pair[3];
    for (const std::uint8_t byte : context.digest) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        name += pair;
    }
    return name;
}

// The order is the order of trying: the "_sys" name comes first. Without a runtime folder the list
// is empty and the worker never tries to connect.
std::vector<std::string> PipeNames(const nstl::wstring& installRoot, const std::string& runtimeFolder) {
    if (runtimeFolder.empty())
        return {};
    const std::string base = runtimeFolder + "/" + PipeBaseName(installRoot);
    return {base + "_sys", base};
}

// Needs a bufferSize above 4, for the header, and a payload that fits the 16-bit length. With
// 1024, a message of 2500 bytes becomes payloads of 1020, 1020 and 460, only the third marked as
// last; 460 is written as the bytes CC 01.
std::vector<Bytes> FramePackets(const Bytes& message, std::size_t bufferSize) {
    const std::size_t payload = bufferSize - 4;
    std::vector<Bytes> packets;
    std::size_t offset = 0;
    // The test stands at the end so that an empty message still yields one packet, marked as last.
    do {
        const std::size_t size = std::min(payload, message.size() - offset);
        const bool last = offset + size == message.size();
        Bytes packet = {kPacketVersion, last ? kKindLast : kKindFragment,
                        static_cast<std::uint8_t>(size & 0xFF), static_cast<std::uint8_t>(size >> 8)};
        packet.insert(packet.end(), message.begin() + static_cast<long>(offset),
                      message.begin() + static_cast<long>(offset + size));
        packets.push_back(std::move(packet));
        offset += size;
    } while (offset < message.size());
    return packets;
}

LinkSeams LinkSeams::Default() {
    LinkSeams seams;
    // A steady clock, so setting the system time cannot shorten or stretch the launch delay.
    seams.nowMs = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    seams.startClient = [](const std::string& program) {
        platform::ProcessStartInfo info;
        info.program = program;
        std::error_code error;
        // The client outlives this object; its end is collected in the background.
        platform::Process::Start(info, error);
    };
    return seams;
}

// Held through a shared_ptr by both the owner and the thread's function, so it exists as long as
// either uses it.
struct CInterComClient::Shared {
    Shared(LinkSettings settings, LinkSeams seams) : settings(std::move(settings)), seams(std::move(seams)) {}

    void Run(const std::stop_token& token);
    bool TryConnect(const std::string& path);
    void ClosePipe();
    void ReadAll();
    void OnRead(std::size_t count);
    void SendPending();
    void WritePackets();
    void CountAttempt();

    const LinkSettings settings;
    const LinkSeams seams;
    // Signalled after each request from the owner, so that the thread leaves its wait and looks at
    // the queues and flags.
    platform::WakeEvent wake;
    std::atomic<bool> stop{false};
    std::atomic<bool> closeRequest{false};
    std::atomic<bool> noStart{false};

    // Guards the fields from connected to attempts; the atomics above can also be read without it.
    mutable std::mutex lock;
    mutable std::condition_variable attemptsChanged;
    bool connected = false;
    // Set when a connection opens and cleared by the PopMessage that reports it, so one connection
    // is announced at most once.
    bool notice = false;
    std::deque<Bytes> outgoingMessages;
    std::deque<Bytes> incoming;
    std::uint64_t attempts = 0;

    // The thread's own.
    platform::SeqPacketSocket socket;
    std::deque<Bytes> outgoingPackets;
    PacketAssembler assembler;
    Bytes readBuffer;
};

void CInterComClient::Shared::CountAttempt() {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++attempts;
    }
    attemptsChanged.notify_all();
}

// A connection counts only after the hello has been handed to WritePackets and a first read has
// not ended the link. Both steps can close the socket through ClosePipe, hence the check after
// each. Until then connected stays false and QueueMessage refuses messages.
bool CInterComClient::Shared::TryConnect(const std::string& path) {
    std::error_code error;
    platform::SeqPacketSocket connectedSocket = platform::SeqPacketSocket::Connect(path, error);
    if (!connectedSocket)
        return false;
    // Only a client of our own user may steer the download or read what we send.
    if (connectedSocket.PeerUid() != static_cast<long>(platform::EffectiveUserId()))
        return false;
    socket = std::move(connectedSocket);
    assembler.Reset();
    outgoingPackets.clear();
    // The queue was just emptied, so the hello goes out ahead of everything else, even if the
    // socket is full and it has to wait.
    outgoingPackets.push_back(HelloPacket(settings.hello));
    WritePackets();
    if (!socket)
        return false;
    ReadAll();
    if (!socket)
        return false;
    {
        std::lock_guard<std::mutex> guard(lock);
        connected = true;
        notice = true;
    }
    return true;
}

void CInterComClient::Shared::ClosePipe() {
    // A pending request to close is settled by this; left standing, it would hit the next
    // connection.
    closeRequest = false;
    if (!socket)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        connected = false;
        // A connection that ended before the owner heard of it is no longer announced.
        notice = false;
    }
    socket.Close();
    outgoingPackets.clear();
    assembler.Reset();
}

// Takes one packet per turn until the socket would block. ClosePipe ends the loop, as the socket
// is then empty.
void CInterComClient::Shared::ReadAll() {
    while (socket) {
        bool truncated = false;
        bool wouldBlock = false;
        const ssize_t count = socket.Receive(readBuffer.data(), readBuffer.size(), truncated, wouldBlock);
        if (count < 0 && wouldBlock)
            return;
        // A closed peer, a failed read or a packet larger than any the protocol allows end the link.
        if (count <= 0 || truncated) {
            ClosePipe();
            return;
        }
        OnRead(static_cast<std::size_t>(count));
    }
}

void CInterComClient::Shared::OnRead(std::size_t count) {
    std::optional<Bytes> message = assembler.Add(readBuffer.data(), count);
    if (!message)
        return;
    // The lock makes this check and RequestClose exclude each other: either the message is queued
    // first and then cleared there, or the flag is already seen here.
    std::lock_guard<std::mutex> guard(lock);
    // A link the owner has dropped speaks no more, also in what it sent before it was closed.
    if (!closeRequest)
        incoming.push_back(std::move(*message));
}

// Returns a message only with its last packet. A malformed packet is ignored and leaves the parts
// collected so far as they are.
std::optional<Bytes> PacketAssembler::Add(const std::uint8_t* packet, std::size_t count) {
    if (count <= 3)
        return std::nullopt;
    // The bytes CC 01 give 460, and the packet must then be exactly 464 bytes long.
    const std::size_t size = packet[2] | (static_cast<std::size_t>(packet[3]) << 8);
    const std::uint8_t kind = packet[1];
    if (packet[0] != kPacketVersion || size + 4 != count || (kind != kKindFragment && kind != kKindLast))
        return std::nullopt;
    // The rest of an oversized message is skipped up to and including its last packet, so that its
    // tail is not taken for a new message.
    if (discarding) {
        discarding = kind != kKindLast;
        return std::nullopt;
    }
    if (reassembly.size() + size > kMaxMessage) {
        reassembly.clear();
        // If the packet that crosses the limit is itself the last one, nothing is left to skip and
        // the next packet starts afresh.
        discarding = kind != kKindLast;
        return std::nullopt;
    }
    reassembly.insert(reassembly.end(), packet + 4, packet + 4 + size);
    if (kind != kKindLast)
        return std::nullopt;
    // Closes the text with a zero byte, which comes on top of kMaxMessage; Dispatch takes it off
    // again.
    reassembly.push_back(0);
    Bytes message = std::move(reassembly);
    // A moved-from vector has no guaranteed content, so it is replaced by an empty one before the
    // next message.
    reassembly = Bytes();
    return message;
}

void PacketAssembler::Reset() {
    reassembly.clear();
    discarding = false;
}

void CInterComClient::Shared::WritePackets() {
    while (socket && !outgoingPackets.empty()) {
        const Bytes& packet = outgoingPackets.front();
        const ssize_t sent = socket.Send(packet.data(), packet.size());
        if (sent == 0)
            return; // the socket is full: wait until it can take more
        if (sent < 0) {
            ClosePipe();
            return;
        }
        // Removed only once sent, so a packet that met a full socket stays in front and keeps its
        // place.
        outgoingPackets.pop_front();
    }
}

void CInterComClient::Shared::SendPending() {
    std::deque<Bytes> messages;
    bool isConnected = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Swapped out under the lock so that framing and sending do not hold up the owner's calls.
        messages.swap(outgoingMessages);
        isConnected = connected;
    }
    // Messages taken while the link is down are dropped here, although QueueMessage had accepted
    // them.
    if (isConnected) {
        for (const Bytes& message : messages) {
            for (Bytes& packet : FramePackets(message, settings.bufferSize))
                outgoingPackets.push_back(std::move(packet));
        }
    }
    WritePackets();
}

// Each pass tries to connect if there is no socket, waits, then handles stop, close, reading and
// writing in that order. The period measures the time without a connection and decides when the
// client is started; startArmed limits that to one start until a connection has opened.
void CInterComClient::Shared::Run(const std::stop_token& token) {
    readBuffer.assign(settings.bufferSize, 0);
    std::size_t nameIndex = 0;
    int tries = 0;
    bool periodRunning = false;
    std::uint64_t periodStart = 0;
    bool savedValid = false;
    std::uint64_t savedPeriodStart = 0;
    bool startArmed = true;
    while (!stop && !token.stop_requested()) {
        unsigned waitMs = seams.pollMs;
        if (!socket) {
            if (nameIndex >= settings.paths.size())
                nameIndex = 0;
            if (!periodRunning) {
                periodStart = seams.nowMs();
                periodRunning = true;
            }
            const bool opened = !settings.paths.empty() && TryConnect(settings.paths[nameIndex]);
            if (opened) {
                waitMs = kConnectedWaitMs;
                startArmed = true;
                savedValid = true;
                savedPeriodStart = periodStart;
                periodRunning = false;
            } else if (!settings.paths.empty()) {
                // With triesPerName at 3, the fourth counted failure moves on to the next name,
                // and the index wraps to 0 at the end of the list.
                if (++tries > settings.triesPerName) {
                    ++nameIndex;
                    tries = 0;
                }
                if (startArmed && !noStart && seams.nowMs() - periodStart >= settings.launchDelayMs) {
                    if (!settings.clientProgram.empty() && seams.startClient)
                        seams.startClient(settings.clientProgram);
                    // Disarmed even when there was no program to start; only a successful
                    // connection arms it again.
                    startArmed = false;
                }
            }
            CountAttempt();
        }
        // Asked for only while packets are left, since a socket with room would otherwise end
        // every wait at once.
        bool wantWrite = !outgoingPackets.empty();
        const platform::PollResult result =
            platform::WaitForSocketOrEvent(&socket, wantWrite, wake, static_cast<int>(waitMs));
        // Drained before the flags are read, so a signal that comes later ends the next wait
        // instead of being lost.
        if (result.woken)
            wake.Drain();
        if (stop)
            break;
        if (closeRequest.exchange(false)) {
            // After a close by the owner the next try goes to the other name, not to the one just
            // dropped.
            ++nameIndex;
            tries = 0;
            ClosePipe();
            if (savedValid) {
                // Goes back to the period that led to the last connection, so its delay has mostly
                // run out. If it began at 5000 and the close comes at 60000, the first failed try
                // already exceeds 1000 and starts the client. A link ended by the peer begins a
                // new period instead.
                periodStart = savedPeriodStart;
                periodRunning = true;
            }
        }
        // A hang-up is read as well, so packets that arrived before it are still delivered until
        // the read reports the end.
        if (socket && (result.readable || result.hangUp))
            ReadAll();
        SendPending();
    }
    ClosePipe();
}

CInterComClient::CInterComClient(LinkSettings settings, LinkSeams seams)
    : shared(std::make_shared<Shared>(std::move(settings), std::move(seams))),
      thread(std::make_unique<platform::WorkerThread>()) {
    std::shared_ptr<Shared> link = shared;
    thread->Start([link](std::stop_token token) { link->Run(token); });
}

CInterComClient::~CInterComClient() {
    // The flag goes first: a thread woken before it was set could find nothing to do and wait
    // again.
    shared->stop = true;
    shared->wake.Signal();
    thread->Stop();
}

// True means queued, not sent. The connection may still end before the thread gets to the message.
bool CInterComClient::QueueMessage(const Bytes& message) {
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->connected)
            return false;
        shared->outgoingMessages.push_back(message);
    }
    shared->wake.Signal();
    return true;
}

std::optional<Bytes> CInterComClient::PopMessage(bool& reconnected) {
    std::lock_guard<std::mutex> guard(shared->lock);
    reconnected = shared->notice;
    shared->notice = false;
    if (shared->incoming.empty())
        return std::nullopt;
    Bytes message = std::move(shared->incoming.front());
    shared->incoming.pop_front();
    return message;
}

bool CInterComClient::IsConnected() const {
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->connected;
}

// Only asks: the thread closes the socket later, so IsConnected can stay true for a moment.
// Messages not yet popped are discarded at once.
void CInterComClient::RequestClose() {
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->closeRequest = true;
        shared->incoming.clear();
    }
    shared->wake.Signal();
}

// Cannot be undone for this link; the thread goes on trying to connect, but no longer starts the
// client.
void CInterComClient::SetNoStart() {
    shared->noStart = true;
}

std::uint64_t CInterComClient::Attempts() const {
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->attempts;
}

std::size_t CInterComClient::PendingMessages() const {
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->incoming.size();
}

// The count is a total since the link was created, not a number of further attempts. Returns false
// if it is not reached within 30 seconds.
bool CInterComClient::WaitForAttempts(std::uint64_t count) const {
    std::unique_lock<std::mutex> guard(shared->lock);
    return shared->attemptsChanged.wait_for(guard, std::chrono::seconds(30),
                                            [&] { return shared->attempts >= count; });
}

} // namespace PZInterCom
