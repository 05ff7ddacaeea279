/*
 * Checks how nstl::vector grows, inserts, copies itself and gives storage back. Single pushes
 * double the capacity from 1, while inserting a block of copies into a full vector adds the larger
 * of size and count. Tracked counts its live instances and Values turns elements into plain ints,
 * so one insertion test can check contents and lifetimes together. Tests that look at what remains
 * after destruction keep the vector in an inner block.
 */
#include "nstl/Vector.h"

#include "nstl/String.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using nstl::vector;

// Counts live instances so that every copy has its destruction.
struct Tracked {
    // Shared by all instances, so it must be back at 0 after each case or the next one starts from
    // a wrong count.
    static int live;
    int value;
    Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    // Assignment creates no instance, so it leaves the count alone.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};
int Tracked::live = 0;

template <class V>
std::vector<int> Values(const V& v) {
    std::vector<int> out;
    for (const auto& e : v)
        out.push_back(static_cast<int>(e.value));
    return out;
}

TEST(VectorGrowth, PushBackDoublesFromOne) {
    vector<int> v;
    EXPECT_EQ(v.capacity(), 0u);
    // Entry i is the capacity after push i + 1: the fifth push finds 4 full and goes to 8, the
    // ninth finds 8 full and goes to 16.
    const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        v.push_back(i);
        EXPECT_EQ(v.capacity(), expected[i]) << "after push " << i + 1;
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(v[i], i);
}

TEST(VectorGrowth, InsertIntoAFullVector) {
    struct Case {
        size_t size, inserted, capacity;
    } const cases[] = {{3, 10, 13}, {8, 2, 16}, {0, 5, 5}, {4, 4, 8}};
    // The new capacity is size + max(size, inserted): 3 + 10 = 13 when the block is larger, and 8
    // + 8 = 16 when the size is.
    for (const auto& c : cases) {
        vector<int> v(c.size, 7);
        EXPECT_EQ(v.capacity(), c.size) << "n copies allocate exactly n";
        v.insert(v.begin() + c.size / 2, c.inserted, 1);
        EXPECT_EQ(v.capacity(), c.capacity) << c.size << " + " << c.inserted;
        EXPECT_EQ(v.size(), c.size + c.inserted);
    }
}

TEST(VectorInsert, PositionsAndContents) {
    struct Case {
        size_t at, count;
        std::vector<int> result;
    } const cases[] = {
        {0, 2, {9, 9, 0, 1, 2, 3}},
        {2, 1, {0, 1, 9, 2, 3}},
        {4, 2, {0, 1, 2, 3, 9, 9}},
        {1, 5, {0, 9, 9, 9, 9, 9, 1, 2, 3}}, // more than the tail
    };
    // Four pushes leave the capacity at exactly 4, so each insertion reallocates. With 16 reserved
    // even the longest result of nine elements fits, and the tail is shifted in place instead.
    for (const bool roomy : {false, true}) {
        for (const auto& c : cases) {
            {
                vector<Tracked> v;
                if (roomy)
                    v.Reserve(16);
                for (int i = 0; i < 4; ++i)
                    v.push_back(Tracked(i));
                // The returned position is compared with a new begin(), since the old iterators
                // are gone if the storage moved.
                const auto pos = v.insert(v.begin() + c.at, c.count, Tracked(9));
                EXPECT_EQ(pos, v.begin() + c.at);
                EXPECT_EQ(Values(v), c.result) << c.at << "," << c.count << (roomy ? " in place" : "");
                // The temporaries passed to push_back and insert have ended by now, so the live
                // instances are exactly the elements. A higher count means a missed destruction, a
                // lower one a double destruction.
                EXPECT_EQ(Tracked::live, static_cast<int>(v.size()));
            }
            EXPECT_EQ(Tracked::live, 0);
        }
    }
}

TEST(VectorInsert, RangeAndSelfReference) {
    vector<int> v;
    const int src[] = {1, 2, 3};
    v.insert(v.end(), src, src + 3);
    // The source is the vector as it was before the call: 1, 2, 3 goes in after the first element
    // and gives 1, 1, 2, 3, 2, 3.
    v.insert(v.begin() + 1, v.begin(), v.end());
    EXPECT_EQ(v.size(), 6u);
    const int expected[] = {1, 1, 2, 3, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i], expected[i]);
    v.push_back(v[0]); // the element pushed lives in the storage that grows
    EXPECT_EQ(v.back(), 1);
    // v[2] is a 2 that itself shifts when room is made, so its value must be saved first. The old
    // first element, 1, ends up at index 3.
    v.insert(v.begin(), 3, v[2]);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[3], 1);
}

TEST(VectorAllocator, ArenaStorageIsNeverFreedByTheVector) {
    // Declared before the vector so that it outlives it and the storage it handed out.
    nstl::BlockAllocator arena;
    const int* old = nullptr;
    {
        vector<int> v(arena);
        for (int i = 0; i < 8; ++i) {
            v.push_back(i);
            // The third push has just made the capacity 4. The fifth push moves the elements to
            // new storage, so old then points at storage the vector has left.
            if (i == 2)
                old = v.data();
        }
        EXPECT_EQ(v.allocator(), &arena);
        // The storage of three elements still holds its values: it was left to the arena.
        EXPECT_EQ(old[0], 0);
        EXPECT_EQ(old[2], 2);
        EXPECT_EQ(v.size(), 8u);
    }
    EXPECT_GE(arena.BlockCount(), 1u);
}

TEST(VectorEdit, ReserveResizeEraseClear) {
    vector<nstl::string> v;
    v.Reserve(3);
    EXPECT_EQ(v.capacity(), 3u);
    // A smaller request changes nothing here, whereas the string's Reserve reallocates even then.
    v.Reserve(2);
    EXPECT_EQ(v.capacity(), 3u);
    v.push_back("a");
    v.push_back("b");
    v.push_back("c");
    v.push_back("d");
    v.erase(v.begin() + 1);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], "c");
    v.erase(v.begin(), v.begin() + 2);
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], "d");
    v.Resize(3, nstl::string("z"));
    EXPECT_EQ(v[2], "z");
    v.Resize(1);
    EXPECT_EQ(v.size(), 1u);
    v.clear();
    // clear() gives up the storage as well as the elements, so the next push starts growing from 1
    // again.
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(VectorBytes, ZerosResizeAndByteRanges) {
    vector<unsigned char> bytes;
    const unsigned char data[] = {1, 2, 3, 4, 5};
    // Capacity 8 rather than 5 shows that a byte range grows like single pushes and not like a
    // block of copies.
    bytes.InsertBytes(bytes.end(), data, data + 5);
    EXPECT_EQ(bytes.capacity(), 8u) << "grows one byte at a time: 1, 2, 4, 8";
    bytes.InsertZeros(bytes.begin() + 1, 2);
    bytes.Resize(9);
    const unsigned char expected[] = {1, 0, 0, 2, 3, 4, 5, 0, 0};
    ASSERT_EQ(bytes.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
    // The source bytes 2 and 3 lie behind the insertion point and shift while room is made, so
    // they must be read as they were before.
    bytes.InsertBytes(bytes.begin() + 1, bytes.begin() + 3, bytes.begin() + 5);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    vector<char16_t> text(4, u'a');
    // The count is in elements, not bytes: 4 + 2 makes index 5 the last one.
    text.InsertZeros(text.end(), 2);
    EXPECT_EQ(text[5], u'\0');
}

TEST(VectorCopy, CopiesAreIndependent) {
    vector<nstl::wstring> a;
    a.push_back(u"one");
    a.push_back(u"two");
    vector<nstl::wstring> b(a);
    // Changes only b, so the strings themselves must have been copied along with the vector.
    b[0] = u"uno";
    EXPECT_EQ(a[0], u"one");
    EXPECT_EQ(b.capacity(), 2u);
    a = b;
    EXPECT_EQ(a, b);
    vector<nstl::wstring> c(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(c.size(), 2u);
}

} // namespace
