#pragma once

// SHA-256 of data fed in pieces, as it arrives (a program being downloaded).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Game {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, std::size_t length);
    // The digest of everything added; the object then starts again from nothing.
    Digest Finish();

private:
    struct State; // LibTomCrypt's hash state, kept out of this header
    std::unique_ptr<State> state_;
};

} // namespace Game
