/*
 * Checks hash_map from its hash and bucket sizes up to its contents. Bucket counts come from a
 * table of primes, and the map moves to a larger one when an insert would make it hold more
 * elements than buckets. A map made without a wanted count has no buckets until the first insert.
 * The contents are checked against std::map over a long random sequence, then with keys and
 * operations chosen for their edge cases.
 */
#include "nstl/HashMap.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>

namespace {

using nstl::hash_map;
using nstl::wstring;

// The hash starts at 0 and becomes h * 5 + unit for each unit, so "AB" gives 65 * 5 + 66 = 391.
// Units count as unsigned: 0xFFFF adds 65535, not -1.
TEST(HashWString, Rule) {
    struct Case {
        const char16_t* key;
        std::uint32_t hash;
    } const cases[] = {
        {u"", 0},
        {u"A", 65},
        {u"AB", 65 * 5 + 66},
        {u"\xFFFF", 0xFFFF},
        // Wraps at 32 bits: 14 units of 0xFFFF overflow.
        {u"\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF",
         [] {
             // Unsigned arithmetic wraps by definition, so this loop gives the expected value
             // without writing out a constant.
             std::uint32_t h = 0;
             for (int i = 0; i < 14; ++i)
                 h = h * 5u + 0xFFFFu;
             return h;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nstl::HashWString(wstring(c.key)), c.hash);
    EXPECT_EQ(nstl::HashString(nstl::string("AB")), 391u);
}

TEST(HashMapBuckets, WantedCountRoundsUpToThePrimeTable) {
    struct Case {
        std::size_t wanted, buckets;
    } const cases[] = {{0, 13},        {1, 13},       {13, 13},   {14, 29},
                       {100, 193},     {193, 193},    {194, 389}, {4294967291ull, 4294967291ull},
                       {12289, 12289}, {12290, 24593}};
    // The smallest prime of the table that is not below the wanted count is taken: 13 stays 13,
    // while 14 gives 29. Zero still gives the first entry.
    for (const auto& c : cases)
        EXPECT_EQ(nstl::hash_detail::BucketCountFor(c.wanted), c.buckets) << c.wanted;
    // Past the end of the table the largest entry is used, so the result can be smaller than what
    // was asked for.
    EXPECT_EQ(nstl::hash_detail::BucketCountFor(4294967292ull), 4294967291ull) << "above every entry";

    // A wanted count allocates the buckets at once, and Rehash may also shrink the table, here
    // from 193 to 29.
    hash_map<wstring, int> asked(100);
    EXPECT_EQ(asked.bucket_count(), 193u);
    asked.Rehash(14);
    EXPECT_EQ(asked.bucket_count(), 29u);
}

TEST(HashMapBuckets, EmptyTableIsSafe) {
    hash_map<wstring, int> fresh;
    EXPECT_EQ(fresh.bucket_count(), 0u);
    // With no buckets there is nothing to take the hash modulo of, so Find, Erase, begin and the
    // copy must handle a count of zero before they pick a bucket.
    EXPECT_EQ(fresh.Find(u"x"), nullptr);
    EXPECT_FALSE(fresh.Erase(u"x"));
    EXPECT_EQ(fresh.begin(), fresh.end());
    const hash_map<wstring, int> copy(fresh);
    EXPECT_EQ(copy.Find(u"x"), nullptr);
    fresh.Insert(u"x", 1);
    EXPECT_EQ(fresh.bucket_count(), 13u);
    ASSERT_NE(fresh.Find(u"x"), nullptr);
    EXPECT_EQ(fresh.Find(u"x")->value, 1);
}

TEST(HashMapBuckets, GrowsBeforeTheLoadPassesOne) {
    hash_map<wstring, int> map(13);
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(map.Insert(wstring(u"k") + static_cast<char16_t>(u'a' + i), i).second);
    EXPECT_EQ(map.bucket_count(), 13u);
    // Thirteen elements in thirteen buckets are still allowed; the fourteenth forces the step to
    // 29.
    map.Insert(u"fourteenth", 13);
    EXPECT_EQ(map.bucket_count(), 29u);
    for (int i = 0; i < 13; ++i) {
        const auto* node = map.Find(wstring(u"k") + static_cast<char16_t>(u'a' + i));
        ASSERT_NE(node, nullptr) << i << " survived the move to the new buckets";
        EXPECT_EQ(node->value, i);
    }
    std::size_t last = map.bucket_count();
    for (int i = 0; i < 2000; ++i) {
        // Starting at 1 avoids a NUL unit, and each key is new, so every insert adds exactly one
        // element.
        map.Insert(wstring(u"n") + static_cast<char16_t>(i + 1), i);
        EXPECT_LE(map.size(), map.bucket_count());
        if (map.bucket_count() != last) {
            // With 29 buckets the change must come when the size reaches 30, neither earlier nor
            // later.
            EXPECT_EQ(map.size(), last + 1) << "grows exactly when full";
            last = map.bucket_count();
        }
    }
}

TEST(HashMapContents, InsertFindEraseAgainstAReference) {
    hash_map<wstring, int> map;
    std::map<std::u16string, int> reference;
    // The fixed seed makes a failure repeatable. One to three letters out of six allow only 6 + 36
    // + 216 = 258 keys, so 5000 steps often meet existing keys and erased ones.
    std::mt19937 random(7);
    for (int step = 0; step < 5000; ++step) {
        std::u16string key(1 + random() % 3, u'a');
        for (auto& c : key)
            c = static_cast<char16_t>(u'a' + random() % 6);
        const wstring k(key.c_str(), key.size());
        const int op = static_cast<int>(random() % 3);
        if (op == 0) {
            // Insert must act like emplace: for a key already there it returns the existing node
            // and false, and drops the new value.
            const auto [node, inserted] = map.Insert(k, step);
            const auto [it, refInserted] = reference.emplace(key, step);
            EXPECT_EQ(inserted, refInserted);
            EXPECT_EQ(node->value, it->second) << "an existing key keeps its value";
        } else if (op == 1) {
            EXPECT_EQ(map.Erase(k), reference.erase(key) == 1);
        } else {
            const auto* node = map.Find(k);
            const auto it = reference.find(key);
            ASSERT_EQ(node != nullptr, it != reference.end());
            if (node) {
                EXPECT_EQ(node->value, it->second);
            }
        }
        ASSERT_EQ(map.size(), reference.size());
    }
    std::size_t visited = 0;
    for (const auto& node : map) {
        ++visited;
        // at() throws for a key the reference lacks, and the count below shows whether the walk
        // misses nodes.
        EXPECT_EQ(reference.at(std::u16string(node.key.c_str(), node.key.size())), node.value);
    }
    EXPECT_EQ(visited, reference.size());
}

TEST(HashMapContents, KeysDifferingOnlyInLengthOrPastANul) {
    hash_map<wstring, int> map;
    // These arrays have no terminator, so the length 3 must be passed. The two keys differ only
    // after the NUL, which a comparison that stops at a NUL would take for equality.
    const char16_t withNul[] = {u'a', 0, u'b'};
    const char16_t withNul2[] = {u'a', 0, u'c'};
    map.Insert(wstring(u"a"), 1);
    map.Insert(wstring(u"aa"), 2);
    map.Insert(wstring(withNul, 3), 3);
    map.Insert(wstring(withNul2, 3), 4);
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.Find(wstring(withNul, 3))->value, 3);
    EXPECT_EQ(map.Find(wstring(withNul2, 3))->value, 4);
    EXPECT_EQ(map.Find(u"a")->value, 1);
    EXPECT_EQ(map[u"aa"], 2);
    // For a missing key operator[] inserts an element, which the assignment then fills.
    map[u"new"] = 5;
    EXPECT_EQ(map.Find(u"new")->value, 5);
}

TEST(HashMapContents, NarrowAndIntegerKeys) {
    hash_map<nstl::string, int> names;
    names.Insert("launcher", 1);
    EXPECT_FALSE(names.Insert("launcher", 2).second);
    EXPECT_EQ(names.Find("launcher")->value, 1);
    hash_map<int, nstl::string> ids;
    // Negative keys must also land in a valid bucket. The value for 49 is 'A' + 99 % 26 = 'A' +
    // 21, which is 'V'.
    for (int i = -50; i < 50; ++i)
        ids.Insert(i, nstl::string(1, static_cast<char>('A' + (i + 50) % 26)));
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.Find(-50)->value, "A");
    EXPECT_EQ(ids.Find(49)->value, "V");
    EXPECT_EQ(ids.Find(50), nullptr);
}

TEST(HashMapContents, ClearAndRehashDropEverything) {
    // 50 rounds up to 53 buckets, enough for the 40 elements without growing.
    hash_map<wstring, wstring> map(50);
    for (int i = 0; i < 40; ++i)
        map.Insert(wstring(u"key") + static_cast<char16_t>(u'0' + i), u"value");
    hash_map<wstring, wstring> copy(map);
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.bucket_count(), 53u) << "back to the wanted count";
    EXPECT_EQ(map.Find(u"key0"), nullptr);
    map.Rehash(3000);
    EXPECT_EQ(map.bucket_count(), 3079u);
    EXPECT_EQ(copy.size(), 40u) << "the copy is independent";
    EXPECT_EQ(copy.Find(u"key5")->value, u"value");
    // The target has 3079 buckets from the Rehash, so assignment must cope with tables of
    // different sizes.
    map = copy;
    EXPECT_EQ(map.size(), 40u);
}

} // namespace
