#pragma once

#include <cstddef>

// On Linux a mapped page past the end of its file, whether the file was short when it was mapped or was
// cut by another process afterwards, raises SIGBUS on first touch and ends the process. Every view the
// streams map is watched here: a fault inside a watched view gets a page of zeros in place of the lost
// file page, the view is marked damaged, and the stream that owns it turns the mark into its failed
// state. Faults outside watched views go on to whatever handled SIGBUS before.
class GuardedView {
public:
    GuardedView() = default;
    ~GuardedView() { Release(); }
    GuardedView(const GuardedView&) = delete;
    GuardedView& operator=(const GuardedView&) = delete;
    GuardedView(GuardedView&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    GuardedView& operator=(GuardedView&& other) noexcept;

    // Starts watching [base, base + length); a view watched before is released first. Without a free
    // watch slot the view stays unwatched (and a fault in it ends the process as it would anyway).
    void Watch(const void* base, std::size_t length, bool writable);
    // Stops watching; call it before the view is unmapped.
    void Release();
    // Whether a page of the watched view has been lost since Watch.
    bool IsDamaged() const;
    bool IsWatching() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};
