/*
 * Checks the doubly linked list through its contents read in both directions, its reports on
 * invalid erases, its copies and its use of an arena. A forward walk alone would miss a broken
 * back link, so the table of operations also compares each result in reverse. The list ends in a
 * sentinel node, which has to survive erases on an empty list.
 */
#include "nstl/List.h"

#include "nstl/String.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using nstl::list;
using testing_support::ReportCapture;

std::vector<std::string> Contents(const list<nstl::string>& l) {
    std::vector<std::string> out;
    for (const auto& s : l)
        out.emplace_back(s.c_str());
    return out;
}

std::vector<std::string> Backwards(const list<nstl::string>& l) {
    std::vector<std::string> out;
    // end() has no element, so the step back comes before the read; on an empty list the loop does
    // not run.
    for (auto it = l.end(); it != l.begin();) {
        --it;
        out.emplace_back(it->c_str());
    }
    return out;
}

TEST(List, Operations) {
    using Ops = void (*)(list<nstl::string>&);
    struct Case {
        const char* name;
        Ops run;
        std::vector<std::string> result;
    } const cases[] = {
        {"push_back keeps order",
         [](list<nstl::string>& l) {
             l.push_back("a");
             l.push_back("b");
             l.push_back("c");
         },
         {"a", "b", "c"}},
        {"push_front",
         [](list<nstl::string>& l) {
             l.push_back("b");
             l.push_front("a");
         },
         {"a", "b"}},
        {"pop_front",
         [](list<nstl::string>& l) {
             l.push_back("a");
             l.push_back("b");
             l.pop_front();
         },
         {"b"}},
        {"pop_back",
         [](list<nstl::string>& l) {
             l.push_back("a");
             l.push_back("b");
             l.pop_back();
         },
         {"a"}},
        {"insert before and erase",
         [](list<nstl::string>& l) {
             l.push_back("a");
             l.push_back("c");
             // ++l.begin() stands on "c"; insert puts the new element before it and returns its
             // position.
             auto it = l.insert(++l.begin(), "b");
             EXPECT_EQ(*it, "b");
             l.push_back("d");
             // erase returns the element after the removed one, as the removed iterator can no
             // longer be advanced.
             auto next = l.erase(l.begin());
             EXPECT_EQ(*next, "b");
         },
         {"b", "c", "d"}},
        {"clear then reuse",
         [](list<nstl::string>& l) {
             l.push_back("x");
             l.clear();
             EXPECT_TRUE(l.empty());
             l.push_back("y");
         },
         {"y"}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so no case depends on what another left behind.
        list<nstl::string> l;
        c.run(l);
        EXPECT_EQ(Contents(l), c.result) << c.name;
        EXPECT_EQ(l.size(), c.result.size()) << c.name;
        auto reversed = c.result;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(Backwards(l), reversed) << c.name << ": prev links agree";
    }
}

TEST(List, PopFrontOfEmptyListReportsAndKeepsTheSentinel) {
    // Must exist before the bad calls, since it collects the reports they make.
    ReportCapture reports;
    list<int> l;
    // In an empty list begin() equals end(), so pop_front asks to erase the sentinel just like the
    // next line. Both must end in the same report and remove nothing.
    l.pop_front();
    l.erase(l.end());
    const auto entries = reports.entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.source, "nstl/nlist.h");
        EXPECT_EQ(e.line, 390u);
        EXPECT_EQ(e.text, "Erase of invalid iterator");
    }
    EXPECT_TRUE(l.empty());
    // Works only if the sentinel's links are intact; with one element, front and back are the
    // same.
    l.push_back(4);
    EXPECT_EQ(l.front(), 4);
    EXPECT_EQ(l.back(), 4);
}

TEST(List, CopyIsDeep) {
    list<nstl::string> a;
    a.push_back("one");
    a.push_back("two");
    list<nstl::string> b(a);
    // Changing the copy must leave `a` alone, which would fail if the two shared nodes.
    b.front() = "uno";
    EXPECT_EQ(Contents(a), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Contents(b), (std::vector<std::string>{"uno", "two"}));
    a = b;
    EXPECT_EQ(Contents(a), Contents(b));
}

TEST(List, ArenaNodes) {
    nstl::BlockAllocator arena;
    {
        list<nstl::string> l(arena);
        for (int i = 0; i < 100; ++i)
            l.push_back("node");
        l.pop_front();
        l.clear();
        l.push_back("again");
        EXPECT_EQ(l.size(), 1u);
        EXPECT_EQ(l.allocator(), &arena);
    }
    // Even at 16 bytes a node, 100 nodes need 1600 bytes, more than one standard block. The count
    // still holds after clear and the list's end, because removing nodes returns no blocks.
    EXPECT_GE(arena.BlockCount(), 2u) << "nodes came from the arena";
}

} // namespace
