/*
 * Keeps weak timer entries packed: every chunk but the last is full, and no chunk stays empty.
 * Timers are added at the end, and a dead one keeps its place until the next Collect, for
 * whichever id, sweeps it out.
 */
#include "launcher/step/TimerRegistry.h"

#include "launcher/step/Timer.h"

#include <utility>

TimerRegistry& TimerRegistry::Instance() {
    static TimerRegistry registry;
    return registry;
}

void TimerRegistry::Add(Timer* timer) {
    if (chunks_.empty() || chunks_.back()->count == kChunkSize)
        chunks_.push_back(std::make_unique<Chunk>());
    Chunk& front = *chunks_.back();
    front.entries[front.count++] = timer;
}

// With 65 entries, removing index 3 of chunk 0 moves the sole entry of chunk 1 there and frees
// chunk 1.
void TimerRegistry::RemoveAt(std::size_t chunk, std::size_t index) {
    Chunk& front = *chunks_.back();
    Weak<Timer>& last = front.entries[front.count - 1];
    // The last entry may be the removed one; it is then only reset, not moved onto itself.
    if (&last != &chunks_[chunk]->entries[index])
        chunks_[chunk]->entries[index] = std::move(last);
    last.Reset();
    if (--front.count == 0)
        chunks_.pop_back();
}

void TimerRegistry::Collect(int timerId, nstl::vector<Weak<Timer>>& out) {
    // Dead entries go first. A removed entry's place takes the front chunk's last entry, which is looked
    // at in its new place before the walk goes on.
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        std::size_t i = 0;
        // Both bounds are read anew because RemoveAt can shrink or free the very chunk being
        // walked.
        while (c < chunks_.size() && i < chunks_[c]->count) {
            if (chunks_[c]->entries[i].IsValid())
                ++i;
            else
                RemoveAt(c, i);
        }
    }
    for (std::size_t c = chunks_.size(); c-- > 0;) {
        const Chunk& chunk = *chunks_[c];
        for (std::size_t i = 0; i < chunk.count; ++i) {
            Timer* timer = chunk.entries[i].Get();
            if (timer != nullptr && timer->GetId() == timerId)
                out.push_back(chunk.entries[i]);
        }
    }
}

std::size_t TimerRegistry::size() const {
    std::size_t total = 0;
    for (const auto& chunk : chunks_)
        total += chunk->count;
    return total;
}
