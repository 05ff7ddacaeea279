#pragma once

// `nstl::hash_map<K, V>`: separate chaining over a vector of bucket heads. The bucket count is taken
// from a fixed table of primes and grows before an insertion would put more elements than buckets in
// the table, so the load never exceeds one element per bucket.

#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace nstl {

// h = h * 5 + c over the 16-bit units, wrapping at 32 bits.
inline std::uint32_t HashWString(const wstring& key) {
    std::uint32_t h = 0;
    for (const char16_t c : key)
        h = h * 5 + static_cast<std::uint32_t>(c);
    return h;
}

// The same rule over bytes.
inline std::uint32_t HashString(const string& key) {
    std::uint32_t h = 0;
    for (const char c : key)
        h = h * 5 + static_cast<unsigned char>(c);
    return h;
}

template <class K>
struct Hash;
template <>
struct Hash<wstring> {
    std::uint32_t operator()(const wstring& key) const { return HashWString(key); }
};
template <>
struct Hash<string> {
    std::uint32_t operator()(const string& key) const { return HashString(key); }
};
template <class K>
requires std::is_integral_v<K> || std::is_enum_v<K>
struct Hash<K> {
    std::uint32_t operator()(K key) const { return static_cast<std::uint32_t>(key); }
};

namespace hash_detail {
inline constexpr std::uint32_t kPrimes[30] = {
    13u,        29u,        53u,        97u,         193u,        389u,       769u,      1543u,
    3079u,      6151u,      12289u,     24593u,      49157u,      98317u,     196613u,   393241u,
    786433u,    1572869u,   3145739u,   6291469u,    12582917u,   25165843u,  50331653u, 100663319u,
    201326611u, 402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u};

// The first prime of the table not below n; the largest when n is above every entry.
inline std::size_t BucketCountFor(std::size_t n) {
    for (const std::uint32_t p : kPrimes) {
        if (p >= n)
            return p;
    }
    return kPrimes[29];
}
} // namespace hash_detail

template <class K, class V, class H = Hash<K>>
class hash_map {
public:
    struct Node {
        Node* next;
        K key;
        V value;
    };

    template <class N>
    class basic_iterator {
    public:
        basic_iterator() = default;
        basic_iterator(Node* const* bucket, Node* const* bucketsEnd, N* node)
            : bucket_(bucket), end_(bucketsEnd), node_(node) {
            Settle();
        }
        N& operator*() const { return *node_; }
        N* operator->() const { return node_; }
        basic_iterator& operator++() {
            node_ = node_->next;
            if (!node_)
                ++bucket_;
            Settle();
            return *this;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.node_ == b.node_;
        }

    private:
        // Moves to the first node at or after the current bucket when the current chain is done.
        void Settle() {
            while (!node_ && bucket_ != end_) {
                node_ = *bucket_;
                if (!node_)
                    ++bucket_;
            }
        }
        Node* const* bucket_ = nullptr;
        Node* const* end_ = nullptr;
        N* node_ = nullptr;
    };
    using iterator = basic_iterator<Node>;
    using const_iterator = basic_iterator<const Node>;

    // No bucket vector until the first insertion (or `Clear`).
    hash_map() = default;
    explicit hash_map(std::size_t wantedBuckets) : wanted_(wantedBuckets) { Clear(); }
    hash_map(const hash_map& other) : wanted_(other.wanted_) {
        if (other.buckets_.empty())
            return;
        buckets_ = vector<Node*>(other.buckets_.size(), nullptr);
        for (const Node& node : other)
            Insert(node.key, node.value);
    }
    hash_map& operator=(const hash_map& other) {
        if (this != &other) {
            hash_map copy(other);
            swap(copy);
        }
        return *this;
    }
    ~hash_map() { FreeNodes(); }
    void swap(hash_map& other) noexcept {
        buckets_.swap(other.buckets_);
        std::swap(count_, other.count_);
        std::swap(wanted_, other.wanted_);
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t bucket_count() const { return buckets_.size(); }

    iterator begin() { return iterator(buckets_.begin(), buckets_.end(), nullptr); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(buckets_.begin(), buckets_.end(), nullptr); }
    const_iterator end() const { return const_iterator(); }

    Node* Find(const K& key) { return FindNode(key); }
    const Node* Find(const K& key) const { return FindNode(key); }

    // Returns the key's node and whether it was added; an existing key keeps its value.
    std::pair<Node*, bool> Insert(const K& key, const V& value) {
        if (buckets_.size() < count_ + 1)
            Grow(hash_detail::BucketCountFor(count_ + 1));
        const std::size_t b = BucketOf(key);
        for (Node* n = buckets_[b]; n; n = n->next) {
            if (n->key == key)
                return {n, false};
        }
        Node* node = new (::operator new(sizeof(Node))) Node{buckets_[b], key, value};
        buckets_[b] = node;
        ++count_;
        return {node, true};
    }
    V& operator[](const K& key) { return Insert(key, V()).first->value; }

    bool Erase(const K& key) {
        if (buckets_.empty())
            return false;
        for (Node** link = &buckets_[BucketOf(key)]; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                Node* dead = *link;
                *link = dead->next;
                FreeNode(dead);
                --count_;
                return true;
            }
        }
        return false;
    }

    // Drops every element and starts over with the wanted bucket count rounded up to the table.
    void Clear() {
        FreeNodes();
        buckets_.clear();
        buckets_ = vector<Node*>(hash_detail::BucketCountFor(wanted_), nullptr);
        count_ = 0;
    }
    // Sets the wanted bucket count and clears the map.
    void Rehash(std::size_t wantedBuckets) {
        wanted_ = wantedBuckets;
        Clear();
    }

private:
    std::size_t BucketOf(const K& key) const { return static_cast<std::size_t>(H()(key)) % buckets_.size(); }

    Node* FindNode(const K& key) const {
        // A map that never held anything has no buckets: nothing to divide by, nothing to find.
        if (buckets_.empty())
            return nullptr;
        for (Node* n = buckets_[BucketOf(key)]; n; n = n->next) {
            if (n->key == key)
                return n;
        }
        return nullptr;
    }

    void Grow(std::size_t newCount) {
        vector<Node*> fresh(newCount, nullptr);
        for (Node*& head : buckets_) {
            while (Node* n = head) {
                head = n->next;
                const std::size_t b = static_cast<std::size_t>(H()(n->key)) % newCount;
                n->next = fresh[b];
                fresh[b] = n;
            }
        }
        buckets_.swap(fresh);
    }

    static void FreeNode(Node* node) {
        node->~Node();
        ::operator delete(node);
    }
    void FreeNodes() {
        for (Node*& head : buckets_) {
            while (Node* n = head) {
                head = n->next;
                FreeNode(n);
            }
        }
        count_ = 0;
    }

    vector<Node*> buckets_;
    std::size_t count_ = 0;
    std::size_t wanted_ = 0;
};

} // namespace nstl
