#include "gamebase/Sha256.h"

#include "gamebase/TomCrypt.h"

namespace Game {

struct Sha256::State {
    hash_state state{};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    sha256_init(&state_->state);
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t length) {
    // LibTomCrypt takes an unsigned long length: a piece longer than that goes in parts.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::size_t piece = length > 0x40000000u ? 0x40000000u : length;
        sha256_process(&state_->state, bytes, static_cast<unsigned long>(piece));
        bytes += piece;
        length -= piece;
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest{};
    sha256_done(&state_->state, digest.data());
    sha256_init(&state_->state);
    return digest;
}

} // namespace Game
