/*
 * Tests the local socket link: how its endpoint names are derived, how messages are cut into
 * packets, and how CInterComClient behaves on its own thread. In most link tests the test itself
 * plays the server: it listens on a path in a temporary folder, creates the link, accepts it and
 * exchanges hand-made packets. A packet has a four-byte header, made of the value 2, a kind and a
 * 16-bit payload size with the low byte first; kind 1 means more follows and kind 2 closes the
 * message. The clock and the program starter are injected, so delays pass by moving a number. As
 * the link runs beside the test, results are polled for or awaited before they are checked.
 */
#include "launcher/game/InterComClient.h"

#include "basic/StrProc.h"
#include "platform/SeqPacketSocket.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <openssl/evp.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using PZInterCom::Bytes;
using PZInterCom::CInterComClient;
using testing_support::TempDir;

// Works out the expected name without calling the code under test: MD5 over the lowered path in
// UTF-16 with the low byte first, as 32 hex digits behind a fixed prefix. Adding a zero byte after
// each character gives that encoding for ASCII text only, which the test paths are.
std::string IndependentName(const std::string& lowered) {
    std::string units;
    for (char c : lowered) {
        units.push_back(c);
        units.push_back('\0');
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(units.data(), units.size(), digest, &length, EVP_md5(), nullptr);
    std::string name = "PlayhallV4_";
    // Room for two hex digits and the zero that snprintf writes after them.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        name += pair;
    }
    return name;
}

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str()));
}

TEST(PipeNames, SpellingsOfOneRootGiveOneName) {
    // Each root is paired with the path that must be digested. Case, slash direction, repeated
    // closing slashes and ".." may not change the name, since both ends have to arrive at the same
    // one from their own spelling of the root.
    const struct {
        const char* root;
        const char* digested;
    } cases[] = {
        {"/Games/Talvor/", "/games/talvor"},    {"/games/TALVOR//", "/games/talvor"},
        {"\\games\\talvor\\", "/games/talvor"}, {"/games/talvor/bin/../", "/games/talvor"},
        {"/games/talvor/bin", "/games/talvor"}, // without a trailing separator the last component goes
    };
    for (const auto& c : cases)
        EXPECT_EQ(PZInterCom::PipeBaseName(Wide(c.root)), IndependentName(c.digested)) << c.root;
    const std::vector<std::string> paths = PZInterCom::PipeNames(u"/games/talvor/", "/run/user/5");
    ASSERT_EQ(paths.size(), 2u);
    // The order matters as well as the names: the "_sys" endpoint comes first.
    EXPECT_EQ(paths[0], "/run/user/5/" + IndependentName("/games/talvor") + "_sys");
    EXPECT_EQ(paths[1], "/run/user/5/" + IndependentName("/games/talvor"));
    // Without a folder to put the sockets in, the list is empty, and no path relative to the
    // working directory is made up.
    EXPECT_TRUE(PZInterCom::PipeNames(u"/games/talvor/", "").empty());
}

TEST(FramePackets, SizesAroundTheBuffer) {
    // A full packet carries 32764 bytes, which with the header makes 32768. One byte more, 32765,
    // needs a second packet. An exact double, 65528, ends with a full closing packet and not an
    // empty one, while an empty message still yields one closing packet without payload.
    const struct {
        std::size_t size;
        std::vector<std::pair<int, std::size_t>> packets; // kind, payload
    } cases[] = {
        {0, {{2, 0}}},
        {1, {{2, 1}}},
        {32764, {{2, 32764}}},
        {32765, {{1, 32764}, {2, 1}}},
        {65528, {{1, 32764}, {2, 32764}}},
    };
    for (const auto& c : cases) {
        Bytes message(c.size);
        // A varying pattern, so that lost, repeated or swapped bytes show up when the payloads are
        // joined again.
        for (std::size_t i = 0; i < c.size; ++i)
            message[i] = static_cast<std::uint8_t>(i * 7);
        const std::vector<Bytes> packets = PZInterCom::FramePackets(message, PZInterCom::kBufferSize);
        ASSERT_EQ(packets.size(), c.packets.size()) << c.size;
        Bytes joined;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const Bytes& packet = packets[i];
            EXPECT_EQ(packet[0], 2);
            EXPECT_EQ(packet[1], c.packets[i].first);
            // The size field counts the payload without the header: 32764 is 0x7FFC and travels as
            // FC, then 7F.
            EXPECT_EQ(packet[2] | (packet[3] << 8), static_cast<int>(c.packets[i].second));
            EXPECT_EQ(packet.size(), c.packets[i].second + 4);
            joined.insert(joined.end(), packet.begin() + 4, packet.end());
        }
        EXPECT_EQ(joined, message);
    }
}

// Builds a packet by hand, so that a test can also send one that breaks the rules. By default the
// size field tells the truth; Packet(1, "junk", 9) claims nine bytes and carries four.
Bytes Packet(std::uint8_t kind, const std::string& payload, int sizeField = -1) {
    const std::size_t size = sizeField < 0 ? payload.size() : static_cast<std::size_t>(sizeField);
    Bytes packet(4 + payload.size());
    packet[0] = 2;
    packet[1] = kind;
    packet[2] = static_cast<std::uint8_t>(size & 0xFF);
    packet[3] = static_cast<std::uint8_t>(size >> 8);
    std::copy(payload.begin(), payload.end(), packet.begin() + 4);
    return packet;
}

// A fake clock and starter the link's thread reads.
struct Seams {
    // Atomic because the test moves the time forward while the link's thread reads it.
    std::atomic<std::uint64_t> now{10'000};
    std::mutex lock;
    std::vector<std::string> started;
    // The hooks capture this object's address, so it must outlive every link made with them. In
    // the fixture it does: the links are locals of the test body and are gone before the members.
    PZInterCom::LinkSeams Make() {
        PZInterCom::LinkSeams seams;
        seams.nowMs = [this] { return now.load(); };
        seams.startClient = [this](const std::string& program) {
            // The starter runs on the link's thread, so the list is guarded here and in Starts.
            std::lock_guard<std::mutex> guard(lock);
            started.push_back(program);
        };
        seams.pollMs = 5;
        return seams;
    }
    std::size_t Starts() {
        std::lock_guard<std::mutex> guard(lock);
        return started.size();
    }
};

struct LinkFixture : ::testing::Test {
    PZInterCom::LinkSettings Settings() {
        PZInterCom::LinkSettings settings;
        // The order is that of the names the launcher derives, the "sys" one first. A test picks
        // the endpoint that answers by listening on one of them.
        settings.paths = {(dir / "sys").string(), (dir / "plain").string()};
        settings.clientProgram = "/opt/client/PlayhallKorvel.exe";
        // The last value has four different bytes, which lets a test tell the byte order on the
        // wire.
        settings.hello = {1, 2, 3, 4, 0xA0B0C0D0u};
        return settings;
    }
    // Waits for the link to see what the server did: whole rounds of the link's thread.
    void Settle(CInterComClient& link) { ASSERT_TRUE(link.WaitForAttempts(link.Attempts() + 2)); }
    // Polls about once a millisecond for 4000 rounds, so a lost message fails the test after some
    // seconds and does not hang it. The reconnected flag is dropped; a test that needs it has to
    // call PopMessage itself.
    std::optional<Bytes> NextMessage(CInterComClient& link) {
        for (int i = 0; i < 4000; ++i) {
            bool reconnected = false;
            if (std::optional<Bytes> message = link.PopMessage(reconnected))
                return message;
            usleep(1000);
        }
        return std::nullopt;
    }
    TempDir dir;
    Seams seams;
};

TEST_F(LinkFixture, ConnectsSaysHelloAndCarriesMessagesBothWays) {
    std::error_code error;
    // Only the second path is served, so the connection proves that the link goes on to it when
    // the first has no listener.
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen((dir / "plain").string(), error);
    ASSERT_TRUE(server.valid()) << error.message();
    CInterComClient link(Settings(), seams.Make());
    platform::SeqPacketSocket peer = server.Accept(20000);
    ASSERT_TRUE(peer.valid());
    std::vector<std::uint8_t> buffer(70000);
    bool truncated = false;
    bool wouldBlock = false;
    ssize_t count = -1;
    for (int i = 0; i < 4000 && count < 0; ++i, usleep(1000))
        count = peer.Receive(buffer.data(), buffer.size(), truncated, wouldBlock);
    // The hello is 24 bytes: the four of the header and five values of four bytes each.
    ASSERT_EQ(count, 24);
    // Kind 0 sets the hello apart from message packets, and 20 is its payload size.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{2, 0, 20, 0}));
    // The fifth value starts at 4 + 4 * 4 = 20, and 0xA0B0C0D0 arrives low byte first.
    EXPECT_EQ(Bytes(buffer.begin() + 20, buffer.begin() + 24), (Bytes{0xD0, 0xC0, 0xB0, 0xA0}));

    // Fragments, a packet with a wrong size field (dropped; what was assembled stays), the last one.
    for (const Bytes& packet : {Packet(1, "<a>"), Packet(1, "junk", 9), Packet(2, "</a>")})
        ASSERT_EQ(peer.Send(packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    const std::optional<Bytes> message = NextMessage(link);
    ASSERT_TRUE(message);
    // The link puts a zero byte after the text, which is part of the message's size. Nothing of
    // "junk" is in it, so a bad packet between two fragments neither ends nor spoils the assembly.
    EXPECT_EQ(std::string(message->begin(), message->end()), std::string("<a></a>") + '\0');
    EXPECT_TRUE(link.IsConnected());

    // One byte more than a single packet holds, so it must arrive as 32764 bytes of kind 1 and
    // then one byte of kind 2.
    const std::string text(32765, 'x');
    ASSERT_TRUE(link.QueueMessage(Bytes(text.begin(), text.end())));
    std::string received;
    for (int packets = 0; packets < 2;) {
        count = peer.Receive(buffer.data(), buffer.size(), truncated, wouldBlock);
        // A negative count means that nothing has come yet, so the round is repeated without
        // counting a packet.
        if (count < 0) {
            usleep(1000);
            continue;
        }
        ++packets;
        EXPECT_EQ(buffer[1], packets == 1 ? 1 : 2);
        received.append(buffer.begin() + 4, buffer.begin() + count);
    }
    EXPECT_EQ(received, text);
}

TEST_F(LinkFixture, AnOversizedPacketEndsTheLinkAndItConnectsAgain) {
    std::error_code error;
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen((dir / "sys").string(), error);
    CInterComClient link(Settings(), seams.Make());
    platform::SeqPacketSocket first = server.Accept(20000);
    ASSERT_TRUE(first.valid());
    // With its header the packet has 40004 bytes, more than the 32768 of a full one, so it cannot
    // be received whole.
    const Bytes huge = Packet(2, std::string(40000, 'h'), 0);
    ASSERT_GT(first.Send(huge.data(), huge.size()), 0);
    // The same link object must come back by itself; a second accepted connection is the proof.
    platform::SeqPacketSocket second = server.Accept(20000);
    EXPECT_TRUE(second.valid());
    bool reconnected = false;
    EXPECT_FALSE(link.PopMessage(reconnected)); // nothing of the oversized packet arrives
}

TEST_F(LinkFixture, AMessageBeyondTheCapIsDroppedThroughItsLastFragmentAndTheLinkGoesOn) {
    std::error_code error;
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen((dir / "sys").string(), error);
    CInterComClient link(Settings(), seams.Make());
    platform::SeqPacketSocket peer = server.Accept(20000);
    ASSERT_TRUE(peer.valid());
    const Bytes fragment = Packet(1, std::string(32764, 'f'));
    // The loop stops once the sent total has passed the cap. All of it is kind 1, so the message
    // is still open when it becomes too large.
    for (std::size_t sent = 0; sent <= PZInterCom::kMaxMessage; sent += 32764) {
        // A result of zero is taken as a full queue and tried again, as the link's thread needs
        // time to drain so much data.
        while (peer.Send(fragment.data(), fragment.size()) == 0)
            usleep(500);
    }
    // The first closing packet belongs to the dropped message and must vanish with it. If the link
    // forgot that it was skipping, this text would come out as a message of its own.
    for (const Bytes& packet : {Packet(2, "end of the big one"), Packet(2, "<next/>")}) {
        while (peer.Send(packet.data(), packet.size()) == 0)
            usleep(500);
    }
    const std::optional<Bytes> message = NextMessage(link);
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->begin(), message->end()), std::string("<next/>") + '\0');
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(LinkFixture, SeededRandomPacketsNeverBreakTheLink) {
    std::error_code error;
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen((dir / "sys").string(), error);
    CInterComClient link(Settings(), seams.Make());
    platform::SeqPacketSocket peer = server.Accept(20000);
    ASSERT_TRUE(peer.valid());
    // A fixed seed gives the same packets in every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i) {
        const std::size_t size = random() % 64;
        if (size == 0)
            continue; // an empty packet reads as the peer's end
        Bytes packet(size);
        for (std::uint8_t& byte : packet)
            byte = static_cast<std::uint8_t>(random());
        // About half of the packets get the right first byte and so reach the checks behind it;
        // pure noise would nearly always stop at the first.
        if (random() % 2 == 0)
            packet[0] = 2;
        while (peer.Send(packet.data(), packet.size()) == 0)
            usleep(500);
    }
    const Bytes last = Packet(2, "<ok/>");
    peer.Send(last.data(), last.size());
    bool found = false;
    // Random packets may happen to form messages, or leave fragments that the closing packet
    // completes. So several messages may have to be taken, and the text is searched for and not
    // compared whole.
    for (int i = 0; i < 400 && !found; ++i) {
        const std::optional<Bytes> message = NextMessage(link);
        found = message && std::string(message->begin(), message->end()).find("<ok/>") != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(LinkFixture, ADroppedLinkHandsOutNothingMoreAndTheNextLinkIsHeard) {
    std::error_code error;
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen((dir / "sys").string(), error);
    CInterComClient link(Settings(), seams.Make());
    platform::SeqPacketSocket first = server.Accept(20000);
    ASSERT_TRUE(first.valid());
    const Bytes a = Packet(2, "<a/>");
    const Bytes b = Packet(2, "<b/>");
    ASSERT_EQ(first.Send(a.data(), a.size()), static_cast<ssize_t>(a.size()));
    ASSERT_EQ(first.Send(b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // Both messages must be waiting before the close. Otherwise the empty result below could
    // simply mean that they had not arrived yet.
    for (int i = 0; i < 4000 && link.PendingMessages() < 2; ++i)
        usleep(1000);
    ASSERT_EQ(link.PendingMessages(), 2u);
    link.RequestClose();
    bool reconnected = false;
    // The pop right after the request must find nothing, even if the link's thread has not acted
    // on the request yet.
    EXPECT_FALSE(link.PopMessage(reconnected));
    platform::SeqPacketSocket second = server.Accept(20000);
    ASSERT_TRUE(second.valid());
    const Bytes packet = Packet(2, "<c/>");
    ASSERT_EQ(second.Send(packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    // The first message handed out is the new connection's, which shows that the two waiting ones
    // were discarded and not just held back.
    const std::optional<Bytes> message = NextMessage(link);
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->begin(), message->end()), std::string("<c/>") + '\0');
}

TEST_F(LinkFixture, TheClientIsStartedOnceAfterTheDelayAndNeverAfterNoStart) {
    PZInterCom::LinkSettings settings = Settings();
    settings.launchDelayMs = 1000;
    CInterComClient link(settings, seams.Make());
    // Lets the link meet the clock at its starting value, so that the delay counts from there. No
    // listener exists, so the attempts keep failing.
    Settle(link);
    EXPECT_EQ(seams.Starts(), 0u);
    seams.now += 999;
    Settle(link);
    EXPECT_EQ(seams.Starts(), 0u);
    // 999 ms is too early and 1000 ms is enough: the start comes when the delay is reached, not
    // after it is exceeded.
    seams.now += 1;
    Settle(link);
    ASSERT_EQ(seams.Starts(), 1u);
    EXPECT_EQ(seams.started[0], "/opt/client/PlayhallKorvel.exe");
    // However much time passes without a connection, the same link does not start the program
    // again.
    seams.now += 100000;
    Settle(link);
    EXPECT_EQ(seams.Starts(), 1u);

    CInterComClient quiet(settings, seams.Make());
    // The clock stands still until it is moved below, so the ban is in place before this link's
    // delay can run out. The first link is still alive and shares the counter, so an unchanged
    // count speaks for both.
    quiet.SetNoStart();
    Settle(quiet);
    seams.now += 100000;
    Settle(quiet);
    EXPECT_EQ(seams.Starts(), 1u);
}

TEST_F(LinkFixture, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const std::string path = (dir / "sys").string();
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::chmod(path.c_str(), 0777);
    // The peer's credentials are the listener's at listen().
    ASSERT_EQ(::seteuid(65534), 0);
    const int listened = ::listen(listener.get(), 8);
    // Root is taken back before the result of listen is checked, because a failing assertion
    // leaves the test at once and would keep the whole process under the other user.
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(listened, 0);
    PZInterCom::LinkSettings settings = Settings();
    // A single path, so that each attempt meets this listener and cannot succeed elsewhere.
    settings.paths = {path};
    CInterComClient link(settings, seams.Make());
    ASSERT_TRUE(link.WaitForAttempts(6));
    EXPECT_FALSE(link.IsConnected());
    // Without a link, a message is refused at once and not stored for a later connection.
    EXPECT_FALSE(link.QueueMessage(Bytes{1}));
}

TEST_F(LinkFixture, APathTooLongForASocketIsRefusedNotCut) {
    PZInterCom::LinkSettings settings = Settings();
    const std::string longPath = (dir / std::string(120, 'p')).string();
    // On Linux a socket address holds 108 bytes of path with the closing zero, so 107 characters
    // are the longest that fit. The server listens at exactly the name that a silent cut would
    // produce.
    const std::string cut = longPath.substr(0, 107);
    std::error_code error;
    platform::SeqPacketListener server = platform::SeqPacketListener::Listen(cut, error);
    ASSERT_TRUE(server.valid()) << error.message();
    settings.paths = {longPath};
    CInterComClient link(settings, seams.Make());
    ASSERT_TRUE(link.WaitForAttempts(4));
    // A zero timeout is enough, since the attempts are over by now and a connection to the cut
    // name would already be waiting.
    EXPECT_FALSE(server.Accept(0).valid());
    EXPECT_FALSE(link.IsConnected());
}

} // namespace
