#pragma once

// `nstl::vector<T>`: begin, end, limit and an optional arena. Elements are copied (copy construction
// and assignment), never moved. With no arena the storage comes from the global allocator and is
// freed by the vector; with an arena it is taken from `nstl::BlockAllocator` and never freed here.
//
// Growth rule: an insertion of n elements that does not fit reallocates to size + max(size, n)
// elements, so single pushes give capacities 1, 2, 4, 8, ...

#include "nstl/BlockAllocator.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace nstl {

template <class T>
class vector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    vector() = default;
    explicit vector(BlockAllocator& allocator) : allocator_(&allocator) {}
    // Exactly count elements are allocated.
    vector(size_type count, const T& value, BlockAllocator* allocator = nullptr) : allocator_(allocator) {
        if (count == 0)
            return;
        begin_ = Storage(count);
        limit_ = begin_ + count;
        for (end_ = begin_; end_ != limit_; ++end_)
            new (end_) T(value);
    }
    explicit vector(size_type count) : vector(count, T()) {}
    vector(const T* first, const T* last, BlockAllocator* allocator = nullptr) : allocator_(allocator) {
        CopyFrom(first, last);
    }
    vector(std::initializer_list<T> items) { CopyFrom(items.begin(), items.end()); }
    vector(const vector& other) : allocator_(other.allocator_) { CopyFrom(other.begin_, other.end_); }
    vector(vector&& other) noexcept
        : begin_(std::exchange(other.begin_, nullptr)), end_(std::exchange(other.end_, nullptr)),
          limit_(std::exchange(other.limit_, nullptr)), allocator_(other.allocator_) {}
    ~vector() { clear(); }

    vector& operator=(const vector& other) {
        if (this != &other) {
            vector copy(other.begin_, other.end_, allocator_);
            swap(copy);
        }
        return *this;
    }
    vector& operator=(vector&& other) noexcept {
        if (this != &other) {
            vector taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    void swap(vector& other) noexcept {
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        std::swap(limit_, other.limit_);
        std::swap(allocator_, other.allocator_);
    }

    size_type size() const { return static_cast<size_type>(end_ - begin_); }
    size_type capacity() const { return static_cast<size_type>(limit_ - begin_); }
    bool empty() const { return end_ == begin_; }
    T* data() { return begin_; }
    const T* data() const { return begin_; }
    iterator begin() { return begin_; }
    iterator end() { return end_; }
    const_iterator begin() const { return begin_; }
    const_iterator end() const { return end_; }
    T& operator[](size_type i) { return begin_[i]; }
    const T& operator[](size_type i) const { return begin_[i]; }
    T& front() { return *begin_; }
    const T& front() const { return *begin_; }
    T& back() { return end_[-1]; }
    const T& back() const { return end_[-1]; }
    BlockAllocator* allocator() const { return allocator_; }

    void push_back(const T& value) {
        if (end_ < limit_) {
            new (end_) T(value);
            ++end_;
        } else {
            const T copy(value); // value may live in the storage that is about to go
            ReallocInsert(end_, 1, &copy, 0);
        }
    }
    void pop_back() {
        if (end_ != begin_)
            (--end_)->~T();
    }

    // Inserts count copies of value before pos; returns the position of the first inserted element.
    iterator insert(iterator pos, size_type count, const T& value);
    iterator insert(iterator pos, const T& value) { return insert(pos, 1, value); }
    // Inserts a copy of [first, last) before pos.
    iterator insert(iterator pos, const T* first, const T* last);

    iterator erase(iterator first, iterator last);
    iterator erase(iterator pos) { return erase(pos, pos + 1); }

    // Nothing when the capacity already holds n; otherwise storage of exactly n elements.
    void Reserve(size_type n);
    void reserve(size_type n) { Reserve(n); }
    // Cuts, or extends with copies of value (zero for bytes and characters).
    void Resize(size_type n, const T& value = T());
    void resize(size_type n, const T& value = T()) { Resize(n, value); }
    // Inserts n zero elements at pos (byte and character buffers).
    iterator InsertZeros(iterator pos, size_type n) requires std::is_trivially_copyable_v<T> {
        return insert(pos, n, T());
    }
    // Inserts a byte range before pos one byte at a time, growing whenever the storage is full.
    iterator InsertBytes(iterator pos, const T* first,
                         const T* last) requires(sizeof(T) == 1 && std::is_trivially_copyable_v<T>);

    // Destroys every element and gives the storage back (the arena keeps arena storage).
    void clear() {
        Destroy(begin_, end_);
        Release(begin_);
        begin_ = end_ = limit_ = nullptr;
    }

    friend bool operator==(const vector& a, const vector& b) {
        if (a.size() != b.size())
            return false;
        for (size_type i = 0; i < a.size(); ++i) {
            if (!(a.begin_[i] == b.begin_[i]))
                return false;
        }
        return true;
    }

private:
    T* Storage(size_type count) {
        const size_type bytes = count * sizeof(T);
        if (allocator_)
            return static_cast<T*>(allocator_->Allocate(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void Release(T* storage) {
        if (storage && !allocator_)
            ::operator delete(storage);
    }
    static void Destroy(T* first, T* last) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (; first != last; ++first)
                first->~T();
        }
    }
    // Gives up the elements and their storage for `storage`, filled up to `end`, of `capacity` elements.
    void TakeStorage(T* storage, T* end, size_type capacity) {
        Destroy(begin_, end_);
        Release(begin_);
        begin_ = storage;
        end_ = end;
        limit_ = storage + capacity;
    }
    static T* CopyConstruct(const T* first, const T* last, T* out) {
        for (; first != last; ++first, ++out)
            new (out) T(*first);
        return out;
    }
    void CopyFrom(const T* first, const T* last) {
        const size_type n = static_cast<size_type>(last - first);
        if (n == 0)
            return;
        begin_ = Storage(n);
        limit_ = begin_ + n;
        end_ = CopyConstruct(first, last, begin_);
    }
    bool Holds(const T* p) const { return p >= begin_ && p < end_; }

    // The n new elements are `source` (a range of n when step is 1, or one value repeated when 0).
    void ReallocInsert(T* pos, size_type n, const T* source, size_type step);
    // Room exists: moves the tail up by n by copying, then fills the gap.
    void InsertInPlace(T* pos, size_type n, const T* source, size_type step);

    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* limit_ = nullptr;
    BlockAllocator* allocator_ = nullptr;
};

template <class T>
void vector<T>::ReallocInsert(T* pos, size_type n, const T* source, size_type step) {
    const size_type count = size();
    const size_type fresh = count + (count > n ? count : n);
    T* storage = Storage(fresh);
    T* out = CopyConstruct(begin_, pos, storage);
    for (size_type i = 0; i < n; ++i, ++out)
        new (out) T(source[i * step]);
    if (pos != end_)
        out = CopyConstruct(pos, end_, out);
    TakeStorage(storage, out, fresh);
}

template <class T>
void vector<T>::InsertInPlace(T* pos, size_type n, const T* source, size_type step) {
    T* const oldEnd = end_;
    for (T* from = oldEnd; from != pos;) {
        --from;
        T* to = from + n;
        if (to >= oldEnd)
            new (to) T(*from);
        else
            *to = *from;
    }
    for (size_type i = 0; i < n; ++i) {
        T* to = pos + i;
        if (to < oldEnd)
            *to = source[i * step];
        else
            new (to) T(source[i * step]);
    }
    end_ += n;
}

template <class T>
typename vector<T>::iterator vector<T>::insert(iterator pos, size_type count, const T& value) {
    const size_type offset = static_cast<size_type>(pos - begin_);
    if (count == 0)
        return begin_ + offset;
    const T copy(value); // value may be an element that the insertion moves
    if (static_cast<size_type>(limit_ - end_) >= count)
        InsertInPlace(pos, count, &copy, 0);
    else
        ReallocInsert(pos, count, &copy, 0);
    return begin_ + offset;
}

template <class T>
typename vector<T>::iterator vector<T>::insert(iterator pos, const T* first, const T* last) {
    const size_type offset = static_cast<size_type>(pos - begin_);
    const size_type count = static_cast<size_type>(last - first);
    if (count == 0)
        return begin_ + offset;
    if (Holds(first) || (first < begin_ && last > begin_)) {
        const vector copy(first, last);
        return insert(pos, copy.begin_, copy.end_);
    }
    if (static_cast<size_type>(limit_ - end_) >= count)
        InsertInPlace(pos, count, first, 1);
    else
        ReallocInsert(pos, count, first, 1);
    return begin_ + offset;
}

template <class T>
typename vector<T>::iterator vector<T>::InsertBytes(iterator pos, const T* first,
                                                    const T* last) requires(sizeof(T) == 1 &&
                                                                            std::is_trivially_copyable_v<T>) {
    size_type offset = static_cast<size_type>(pos - begin_);
    const size_type start = offset;
    if (Holds(first)) {
        const vector copy(first, last);
        return InsertBytes(begin_ + offset, copy.begin_, copy.end_);
    }
    for (; first < last; ++first, ++offset) {
        if (end_ == limit_)
            ReallocInsert(begin_ + offset, 1, first, 0);
        else
            InsertInPlace(begin_ + offset, 1, first, 0);
    }
    return begin_ + start;
}

template <class T>
typename vector<T>::iterator vector<T>::erase(iterator first, iterator last) {
    if (last <= first)
        return first;
    T* out = first;
    for (T* in = last; in != end_; ++in, ++out)
        *out = *in;
    Destroy(out, end_);
    end_ = out;
    return first;
}

template <class T>
void vector<T>::Reserve(size_type n) {
    if (capacity() >= n)
        return;
    T* storage = Storage(n);
    T* out = CopyConstruct(begin_, end_, storage);
    TakeStorage(storage, out, n);
}

template <class T>
void vector<T>::Resize(size_type n, const T& value) {
    const size_type count = size();
    if (n < count) {
        Destroy(begin_ + n, end_);
        end_ = begin_ + n;
    } else if (n > count) {
        insert(end_, n - count, value);
    }
}

} // namespace nstl
