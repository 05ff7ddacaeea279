#pragma once

// Every timer ever created, held weakly, so that the one timer callback can find the timers of an id.
// Chunks of 64 entries; a new chunk goes in front when the front one is full. Adding is constant, and so
// is removing a dead entry: the front chunk's last entry takes its place. Dead entries are removed as
// the registry is walked. UI thread only.

#include "basic/Weak.h"
#include "nstl/Vector.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class Timer;

class TimerRegistry {
public:
    static constexpr std::size_t kChunkSize = 64;

    static TimerRegistry& Instance();

    void Add(Timer* timer);
    // Drops the entries of dead timers, then appends the live timers that carry `timerId`, front chunk
    // first.
    void Collect(int timerId, nstl::vector<Weak<Timer>>& out);
    // Live and not yet removed dead entries.
    std::size_t size() const;

private:
    struct Chunk {
        std::array<Weak<Timer>, kChunkSize> entries;
        std::size_t count = 0;
    };

    // Moves the front chunk's last entry into (chunk, index); frees an emptied front chunk.
    void RemoveAt(std::size_t chunk, std::size_t index);

    // The front chunk is the last element.
    std::vector<std::unique_ptr<Chunk>> chunks_;
};
