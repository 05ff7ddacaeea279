// The portal client's packets as the link receives them: the input is a run of packets, each a 2-byte
// length and that many bytes. Every message put together is bounded and ends as the protocol says, and
// the input framed as one message by the link's own framing comes back whole.
#include "FuzzSupport.h"
#include "launcher/game/InterComClient.h"

#include <vector>

using PZInterCom::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    PZInterCom::PacketAssembler assembler;
    std::size_t delivered = 0;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        at += 2;
        // A packet of exactly its length, so that a read past it is seen.
        const Bytes packet(data + at, data + at + length);
        at += length;
        if (std::optional<Bytes> message = assembler.Add(packet.data(), packet.size())) {
            FUZZ_CHECK(!message->empty() && message->back() == 0);
            FUZZ_CHECK(message->size() <= PZInterCom::kMaxMessage + 1);
            delivered += message->size() - 1;
            FUZZ_CHECK(delivered <= size);
        }
    }
    const Bytes whole(data, data + size);
    PZInterCom::PacketAssembler fresh;
    std::optional<Bytes> back;
    int messages = 0;
    for (const Bytes& packet : PZInterCom::FramePackets(whole, PZInterCom::kBufferSize)) {
        FUZZ_CHECK(packet.size() <= PZInterCom::kBufferSize);
        if (std::optional<Bytes> message = fresh.Add(packet.data(), packet.size())) {
            back = std::move(message);
            ++messages;
        }
    }
    FUZZ_CHECK(messages == 1 && back);
    FUZZ_CHECK(back->size() == size + 1 && std::equal(whole.begin(), whole.end(), back->begin()));
    return 0;
}
