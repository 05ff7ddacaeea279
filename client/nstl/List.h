/*
 * Stores values in a ring closed by one valueless link, so adding or removing an element only
 * rewrites its neighbours' pointers, with no special case for an empty list or either end.
 * Constructors build that link first, because iteration, size and insertion all read it. Additions
 * go through NewNode and then LinkBefore; erase and clear pass nodes to FreeNode. The allocator
 * pointer, fixed at construction, decides where memory comes from and whether it is given back.
 */
#pragma once

// `nstl::list<T>`: a circular doubly linked list with a sentinel node. A node is {next, prev, value};
// with an arena (`nstl::BlockAllocator`) nodes and sentinel come from it and are never freed one by
// one. Elements are copied in, never moved.

#include "nstl/BlockAllocator.h"
#include "nstl/Report.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace nstl {

namespace list_detail {
inline constexpr const char kSource[] = "nstl/nlist.h";
inline constexpr unsigned kLineInvalidErase = 390;
inline constexpr const char kInvalidErase[] = "Erase of invalid iterator";

// Holds no value, so the sentinel needs no T and T needs no default constructor.
struct Link {
    Link* next;
    Link* prev;
};
} // namespace list_detail

template <class T>
class list {
    using Link = list_detail::Link;
    struct Node : Link {
        T value;
        explicit Node(const T& v) : Link{nullptr, nullptr}, value(v) {}
    };

public:
    using value_type = T;
    using size_type = std::size_t;

    template <class V>
    class basic_iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        basic_iterator() = default;
        explicit basic_iterator(Link* link) : link_(link) {}
        // A const iterator is made from a plain one, not the other way round.
        template <class W>
        requires(std::is_same_v<const W, V> && !std::is_same_v<W, V>)
            basic_iterator(const basic_iterator<W>& other)
            : link_(other.link()) {}
        // Valid only on an element: at end() the link is the sentinel, with no value behind the
        // cast.
        V& operator*() const { return static_cast<Node*>(link_)->value; }
        V* operator->() const { return &static_cast<Node*>(link_)->value; }
        basic_iterator& operator++() {
            link_ = link_->next;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator old = *this;
            link_ = link_->next;
            return old;
        }
        // Stepping back from end() reaches the last element, since the sentinel's prev is the
        // tail.
        basic_iterator& operator--() {
            link_ = link_->prev;
            return *this;
        }
        basic_iterator operator--(int) {
            basic_iterator old = *this;
            link_ = link_->prev;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.link_ == b.link_;
        }
        Link* link() const { return link_; }

    private:
        Link* link_ = nullptr;
    };
    using iterator = basic_iterator<T>;
    using const_iterator = basic_iterator<const T>;

    list() { InitSentinel(); }
    explicit list(BlockAllocator& allocator) : allocator_(&allocator) { InitSentinel(); }
    // The copy draws on the same arena as its source, if there is one.
    list(const list& other) : allocator_(other.allocator_) {
        InitSentinel();
        for (const T& v : other)
            push_back(v);
    }
    list& operator=(const list& other) {
        // Without this test, self-assignment would clear the source before copying it. The target
        // keeps its own allocator.
        if (this != &other) {
            clear();
            for (const T& v : other)
                push_back(v);
        }
        return *this;
    }
    ~list() {
        // Reads every node to run its destructor, so an arena must outlive the list.
        clear();
        if (!allocator_)
            ::operator delete(sentinel_);
    }

    iterator begin() { return iterator(sentinel_->next); }
    iterator end() { return iterator(sentinel_); }
    const_iterator begin() const { return const_iterator(sentinel_->next); }
    const_iterator end() const { return const_iterator(sentinel_); }
    bool empty() const { return sentinel_->next == sentinel_; }
    // Walks the list: the list keeps no count.
    size_type size() const {
        size_type n = 0;
        for (const Link* l = sentinel_->next; l != sentinel_; l = l->next)
            ++n;
        return n;
    }
    // Needs a non-empty list, as do the other three accessors: the sentinel has no value to
    // return.
    T& front() { return static_cast<Node*>(sentinel_->next)->value; }
    const T& front() const { return static_cast<const Node*>(sentinel_->next)->value; }
    T& back() { return static_cast<Node*>(sentinel_->prev)->value; }
    const T& back() const { return static_cast<const Node*>(sentinel_->prev)->value; }
    BlockAllocator* allocator() const { return allocator_; }

    void push_back(const T& value) { LinkBefore(sentinel_, NewNode(value)); }
    void push_front(const T& value) { LinkBefore(sentinel_->next, NewNode(value)); }
    iterator insert(const_iterator pos, const T& value) {
        // The value is copied before any link changes, so a throwing copy leaves the ring as it
        // was.
        Node* node = NewNode(value);
        LinkBefore(pos.link(), node);
        return iterator(node);
    }

    // The sentinel is never unlinked: erasing it (an empty list's front, or end()) is reported.
    iterator erase(const_iterator pos) {
        Link* link = pos.link();
        if (link == sentinel_) {
            Report(list_detail::kSource, list_detail::kLineInvalidErase, list_detail::kInvalidErase);
            return end();
        }
        // Saved first, because the node is gone after FreeNode and the caller continues from its
        // successor.
        Link* next = link->next;
        link->prev->next = next;
        next->prev = link->prev;
        FreeNode(static_cast<Node*>(link));
        return iterator(next);
    }
    void pop_front() { erase(const_iterator(sentinel_->next)); }
    void pop_back() { erase(const_iterator(sentinel_->prev)); }

    void clear() {
        Link* link = sentinel_->next;
        while (link != sentinel_) {
            Link* next = link->next;
            FreeNode(static_cast<Node*>(link));
            link = next;
        }
        // The sentinel still points at destroyed nodes until it is closed on itself again.
        sentinel_->next = sentinel_->prev = sentinel_;
    }

private:
    void* Raw(std::size_t bytes) { return allocator_ ? allocator_->Allocate(bytes) : ::operator new(bytes); }
    void InitSentinel() {
        sentinel_ = static_cast<Link*>(Raw(sizeof(Link)));
        sentinel_->next = sentinel_->prev = sentinel_;
    }
    Node* NewNode(const T& value) { return new (Raw(sizeof(Node))) Node(value); }
    void FreeNode(Node* node) {
        // Runs for arena nodes too, since T may own resources outside the arena.
        node->~Node();
        if (!allocator_)
            ::operator delete(node);
    }
    // at->prev is overwritten last because the two lines before it need the old predecessor. In an
    // empty ring, at is its own predecessor, so the sentinel's next and prev both end up at node.
    static void LinkBefore(Link* at, Link* node) {
        node->next = at;
        node->prev = at->prev;
        at->prev->next = node;
        at->prev = node;
    }

    Link* sentinel_ = nullptr;
    // Null means the global heap.
    BlockAllocator* allocator_ = nullptr;
};

} // namespace nstl
