// The arena's free lists: circular lists of one size for small chunks, and for large chunks one
// bitwise trie per size range, keyed on the size bits below the range's own, with chunks of equal
// size hanging in a ring from one tree node. Every link is checked before it is followed or
// rewritten; a link that points below the arena or does not point back means the heap is damaged.

#include "basic/Arena.h"

namespace basic {

using namespace arena;

void Arena::InitBins() {
    for (unsigned i = 0; i < kSmallBinCount; ++i) {
        Chunk* bin = SmallBin(i);
        SetFd(bin, bin);
        SetBk(bin, bin);
    }
}

void Arena::InsertSmall(Chunk* p, std::size_t size) {
    const unsigned index = SmallIndex(size);
    Chunk* bin = SmallBin(index);
    Chunk* first = bin;
    if ((smallMap_ & (std::uint32_t{1} << index)) == 0) {
        smallMap_ |= std::uint32_t{1} << index;
    } else if (OkAddress(Fd(bin))) {
        first = Fd(bin);
    } else {
        Corrupted();
    }
    SetFd(bin, p);
    SetBk(first, p);
    SetFd(p, first);
    SetBk(p, bin);
}

void Arena::UnlinkSmall(Chunk* p, std::size_t size) {
    Chunk* f = Fd(p);
    Chunk* b = Bk(p);
    const unsigned index = SmallIndex(size);
    Chunk* bin = SmallBin(index);
    if (f != bin && !(OkAddress(f) && Bk(f) == p)) {
        Corrupted();
    }
    if (b == f) {
        smallMap_ &= ~(std::uint32_t{1} << index);
        return;
    }
    if (b != bin && !(OkAddress(b) && Fd(b) == p)) {
        Corrupted();
    }
    SetBk(f, b);
    SetFd(b, f);
}

void Arena::UnlinkFirstSmall(Chunk* bin, Chunk* p, unsigned index) {
    Chunk* f = Fd(p);
    if (bin == f) {
        smallMap_ &= ~(std::uint32_t{1} << index);
        return;
    }
    if (!OkAddress(f) || Bk(f) != p) {
        Corrupted();
    }
    SetFd(bin, f);
    SetBk(f, bin);
}

void Arena::InsertLarge(Chunk* x, std::size_t size) {
    const unsigned index = TreeIndex(size);
    SetTreeIndex(x, index);
    SetChild(x, 0, nullptr);
    SetChild(x, 1, nullptr);
    if ((treeMap_ & (std::uint32_t{1} << index)) == 0) {
        treeMap_ |= std::uint32_t{1} << index;
        treeBins_[index] = x;
        // A root's parent is its bin slot: non-null marks "in the tree", and it is never followed.
        SetParent(x, reinterpret_cast<Chunk*>(&treeBins_[index]));
        SetFd(x, x);
        SetBk(x, x);
        return;
    }
    Chunk* t = treeBins_[index];
    std::size_t key = size << LeftShiftForTreeIndex(index);
    for (;;) {
        if (ChunkSize(t) != size) {
            const unsigned which = static_cast<unsigned>((key >> (sizeof(std::size_t) * 8 - 1)) & 1);
            key <<= 1;
            Chunk* c = Child(t, which);
            if (c != nullptr) {
                t = c;
                continue;
            }
            if (!OkAddress(t)) {
                Corrupted();
            }
            SetChild(t, which, x);
            SetParent(x, t);
            SetFd(x, x);
            SetBk(x, x);
            return;
        }
        // Same size as a tree node: join its ring, off the tree (parent null).
        Chunk* f = Fd(t);
        if (!OkAddress(t) || !OkAddress(f)) {
            Corrupted();
        }
        SetBk(f, x);
        SetFd(t, x);
        SetFd(x, f);
        SetBk(x, t);
        SetParent(x, nullptr);
        return;
    }
}

void Arena::UnlinkLarge(Chunk* x) {
    Chunk* parent = Parent(x);
    Chunk* r;
    if (Bk(x) != x) {
        // Another chunk of the same size takes this one's place.
        Chunk* f = Fd(x);
        r = Bk(x);
        if (!OkAddress(f) || Bk(f) != x || Fd(r) != x) {
            Corrupted();
        }
        SetBk(f, r);
        SetFd(r, f);
    } else {
        // The replacement is the rightmost leaf below this node, if it has children.
        std::byte* slot = nullptr;
        if ((r = Child(x, 1)) != nullptr) {
            slot = ChildSlot(x, 1);
        } else if ((r = Child(x, 0)) != nullptr) {
            slot = ChildSlot(x, 0);
        }
        if (r != nullptr) {
            for (;;) {
                Chunk* c;
                if ((c = Child(r, 1)) != nullptr) {
                    slot = ChildSlot(r, 1);
                } else if ((c = Child(r, 0)) != nullptr) {
                    slot = ChildSlot(r, 0);
                } else {
                    break;
                }
                r = c;
            }
            if (!OkAddress(slot)) {
                Corrupted();
            }
            StorePointer<Chunk>(slot, 0, nullptr);
        }
    }
    if (parent == nullptr) {
        return; // was only in a ring
    }
    Chunk** root = &treeBins_[TreeIndexOf(x)];
    if (x == *root) {
        if ((*root = r) == nullptr) {
            treeMap_ &= ~(std::uint32_t{1} << TreeIndexOf(x));
        }
    } else if (OkAddress(parent)) {
        SetChild(parent, Child(parent, 0) == x ? 0 : 1, r);
    } else {
        Corrupted();
    }
    if (r == nullptr) {
        return;
    }
    if (!OkAddress(r)) {
        Corrupted();
    }
    SetParent(r, parent);
    for (unsigned which = 0; which < 2; ++which) {
        if (Chunk* c = Child(x, which); c != nullptr) {
            if (!OkAddress(c)) {
                Corrupted();
            }
            SetChild(r, which, c);
            SetParent(c, r);
        }
    }
}

void Arena::InsertChunk(Chunk* p, std::size_t size) {
    if (IsSmall(size)) {
        InsertSmall(p, size);
    } else {
        InsertLarge(p, size);
    }
}

void Arena::UnlinkChunk(Chunk* p, std::size_t size) {
    if (IsSmall(size)) {
        UnlinkSmall(p, size);
    } else {
        UnlinkLarge(p);
    }
}

void Arena::ReplaceVictim(Chunk* p, std::size_t size) {
    if (victimSize_ != 0) {
        InsertChunk(victim_, victimSize_);
    }
    victim_ = p;
    victimSize_ = size;
}

void* Arena::TakeFront(Chunk* p, std::size_t nb, std::size_t rest, bool restToVictim) {
    if (rest < kMinChunkSize) {
        SetInuseAndPinuse(p, rest + nb);
        return ChunkToMem(p);
    }
    SetSizeAndPinuseOfInuse(p, nb);
    Chunk* r = Plus(p, nb);
    SetSizeAndPinuseOfFree(r, rest);
    if (restToVictim) {
        ReplaceVictim(r, rest);
    } else {
        InsertChunk(r, rest);
    }
    return ChunkToMem(p);
}

void* Arena::TreeAllocateSmall(std::size_t nb) {
    const unsigned index = BitIndex(LeastBit(treeMap_));
    Chunk* t = treeBins_[index];
    Chunk* best = t;
    std::size_t rest = ChunkSize(t) - nb;
    while ((t = LeftmostChild(t)) != nullptr) {
        const std::size_t tRest = ChunkSize(t) - nb;
        if (tRest < rest) {
            rest = tRest;
            best = t;
        }
    }
    if (!OkAddress(best)) {
        Corrupted();
    }
    UnlinkLarge(best);
    return TakeFront(best, nb, rest, true);
}

void* Arena::TreeAllocateLarge(std::size_t nb) {
    Chunk* best = nullptr;
    std::size_t rest = ~nb + 1; // larger than any real remainder
    const unsigned index = TreeIndex(nb);
    Chunk* t = treeBins_[index];
    if (t != nullptr) {
        // Walk down the trie along nb's bits, remembering the deepest right subtree not taken: it
        // holds the next larger sizes if no exact fit turns up.
        std::size_t sizeBits = nb << LeftShiftForTreeIndex(index);
        Chunk* deepestRight = nullptr;
        for (;;) {
            const std::size_t tRest = ChunkSize(t) - nb;
            if (tRest < rest) {
                best = t;
                if ((rest = tRest) == 0) {
                    break;
                }
            }
            Chunk* right = Child(t, 1);
            t = Child(t, static_cast<unsigned>((sizeBits >> (sizeof(std::size_t) * 8 - 1)) & 1));
            if (right != nullptr && right != t) {
                deepestRight = right;
            }
            if (t == nullptr) {
                t = deepestRight;
                break;
            }
            sizeBits <<= 1;
        }
    }
    if (t == nullptr && best == nullptr) {
        const std::uint32_t leftBits = LeftBits(std::uint32_t{1} << index) & treeMap_;
        if (leftBits != 0) {
            t = treeBins_[BitIndex(LeastBit(leftBits))];
        }
    }
    while (t != nullptr) {
        const std::size_t tRest = ChunkSize(t) - nb;
        if (tRest < rest) {
            rest = tRest;
            best = t;
        }
        t = LeftmostChild(t);
    }
    // Leave it to the victim when that fits better.
    if (best == nullptr || rest >= victimSize_ - nb) {
        return nullptr;
    }
    if (!OkAddress(best)) {
        Corrupted();
    }
    UnlinkLarge(best);
    return TakeFront(best, nb, rest, false);
}

} // namespace basic
